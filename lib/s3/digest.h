// Copyright 2026 The bucketpress Authors.
//
// Message digests over OpenSSL's libcrypto, in the text forms that object
// storage speaks: MD5 as lower-case hex (the ETag of an object uploaded in
// one piece) and as Base64 (the Content-MD5 header), SHA-256 as lower-case
// hex (the x-amz-content-sha256 header).
//
// Thread safety: every function may be called from any thread.

#ifndef BUCKETPRESS_LIB_S3_DIGEST_H_
#define BUCKETPRESS_LIB_S3_DIGEST_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/status.h"

namespace bp::s3 {

using Md5 = std::array<uint8_t, 16>;

/// The MD5 digest of `data`.
Md5 md5(std::string_view data);

/// The MD5 digest of the whole content of the file `path`, read in pieces;
/// its size in bytes goes to `*size` when given.
Result<Md5> md5OfFile(const std::string& path, int64_t* size = nullptr);

/// 32 lower-case hex digits.
std::string hex(const Md5& digest);

/// The Base64 form (24 characters).
std::string base64(const Md5& digest);

/// The SHA-256 digest of `data` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

}  // namespace bp::s3

#endif  // BUCKETPRESS_LIB_S3_DIGEST_H_
