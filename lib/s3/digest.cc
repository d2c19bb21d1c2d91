// Copyright 2026 The bucketpress Authors.

#include "lib/s3/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "lib/base/fs.h"

namespace bp::s3 {

namespace {

// Computes MD5 and SHA-256 digests with OpenSSL's EVP functions and turns the raw bytes into text.
// Data in memory is hashed in one call, while a file is streamed through a context that its owning
// pointer frees on every return path. MD5 results stay raw, so one digest can be written both as
// hex and as Base64 without hashing again.
struct CtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

std::string toHex(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    // The high four bits come first: 0x3f becomes "3", then "f".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace

Md5 md5(std::string_view data) {
  Md5 digest{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_md5(), nullptr);
  return digest;
}

Result<Md5> md5OfFile(const std::string& path, int64_t* size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  Ctx ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  char buf[1 << 16];
  int64_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal interrupted the read before any byte arrived, so the digest and the total are
    // unchanged and the read can simply be repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before close(), which may overwrite errno.
      Status err = osError("read", path, errno);
      close(fd);
      return err;
    }
    if (n == 0) break;
    total += n;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
  }
  close(fd);
  if (size != nullptr) *size = total;
  Md5 digest{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
  return digest;
}

std::string hex(const Md5& digest) { return toHex(digest.data(), digest.size()); }

std::string base64(const Md5& digest) {
  unsigned char out[32];
  // 16 bytes become 24 characters, and EVP_EncodeBlock adds a NUL that `n` leaves out, so 25 bytes
  // of `out` are written.
  int n = EVP_EncodeBlock(out, digest.data(), static_cast<int>(digest.size()));
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  return toHex(digest, n);
}

}  // namespace bp::s3
