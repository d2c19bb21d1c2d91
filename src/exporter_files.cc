// Copyright 2026 The bucketpress Authors.
//
// Output files of a site: the buffered, all-or-nothing file writer behind
// pages, index.html and sitemap.xml, and the two ways of writing
// sitemap.xml (streamed entry by entry, or in one go from a list). Both ways
// share SitemapWriter, so they give the same bytes for the same entries.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/text/html.h"
#include "lib/text/percent.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace bp {

namespace {

// Pages are created like any new file of the user's: 0666 less the umask.
// (replaceFile of lib/base sets its bits exactly, which would leave pages
// writable by everyone, and wants the whole content at once, which the
// streamed sitemap does not have; hence a writer of our own.)
constexpr mode_t kPageMode = 0666;

constexpr std::string_view kSitemapHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kSitemapTail = "</urlset>";

}  // namespace

// ---- FileWriter -------------------------------------------------------------

Result<std::unique_ptr<FileWriter>> FileWriter::create(std::string path) {
  // The destination is only replaced at commit, so the failures that creating
  // it would meet are looked for now: a folder in its place, or a path that
  // cannot name a file (one with a NUL byte among them, which would leave the
  // temporary name clean and cut only the final one).
  struct stat st;
  const char* dest = sysPath(path);
  if (dest != nullptr && ::stat(dest, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return osError("open", path, EISDIR);
  } else if (errno != ENOENT) {
    return osError("open", path, errno);
  }
  const std::string dir = dirName(path);
  for (;;) {
    std::string tmp = tempPathIn(dir);
    const char* p = sysPath(tmp);
    int fd = p != nullptr ? ::open(p, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPageMode) : -1;
    if (fd >= 0) {
      return std::unique_ptr<FileWriter>(new FileWriter(std::move(path), std::move(tmp), fd));
    }
    if (errno != EEXIST) return osError("open", path, errno);
  }
}

FileWriter::FileWriter(std::string path, std::string tmp, int fd)
    : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd) {}

FileWriter::~FileWriter() { discard(); }

void FileWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (const char* p = sysPath(tmp_); p != nullptr && !tmp_.empty()) ::unlink(p);
  tmp_.clear();
}

void FileWriter::flushBuffer() {
  if (buf_.empty() || !error_.ok()) return;
  if (int err = writeAll(fd_, buf_); err != 0) error_ = osError("write", path_, err);
  buf_.clear();
}

void FileWriter::write(std::string_view data) {
  if (!error_.ok() || fd_ < 0) return;
  hasher_.update(data);
  size_ += static_cast<int64_t>(data.size());
  if (buf_.size() + data.size() > kWriteBufferSize) flushBuffer();
  if (data.size() >= kWriteBufferSize) {
    // Larger than the buffer: straight to the file, as one write.
    if (int err = writeAll(fd_, data); err != 0 && error_.ok()) {
      error_ = osError("write", path_, err);
    }
    return;
  }
  if (buf_.capacity() < kWriteBufferSize) buf_.reserve(kWriteBufferSize);
  buf_.append(data);
}

Status FileWriter::commit() {
  if (fd_ < 0) return Status::Error(fmt::format("write {}: file already closed", path_));
  flushBuffer();
  if (::close(fd_) != 0 && error_.ok()) error_ = osError("close", path_, errno);
  fd_ = -1;
  const char* from = sysPath(tmp_);
  const char* to = sysPath(path_);
  if (error_.ok() && (from == nullptr || to == nullptr || ::rename(from, to) != 0)) {
    error_ = osError("rename", path_, errno);
  }
  if (error_.ok()) tmp_.clear();  // renamed: nothing left to remove
  discard();
  return error_;
}

// The page is rendered whole into memory before it is written, so writing it
// into a temporary file and renaming that costs no extra copy of the page,
// and a write that fails half-way leaves the former page (or none) instead
// of a truncated one. The 64 KiB buffer still bounds the number of writes.
Status writeFileBuffered(const std::string& path, std::string_view content) {
  Result<std::unique_ptr<FileWriter>> file = FileWriter::create(path);
  if (!file.ok()) {
    return Status::Error(
        warn(fmt::format("could not create file {}: {}", path, file.status().message())));
  }
  (*file)->write(content);
  if (Status s = (*file)->commit(); !s.ok()) {
    return Status::Error(warn(fmt::format("could not write file {}: {}", path, s.message())));
  }
  return Status();
}

// A page is written where it belongs with an open, one write and a close:
// the least a file can cost, which matters when a run writes hundreds of
// thousands of them. A failed write removes the partial page. A run killed
// in the middle of a page can leave that one page short; the next run
// rewrites it.
Status writePageFile(const std::string& path, std::string_view content,
                     const OpenFolder* folder) {
  int openError = 0;
  Status s = writeFileInPlace(path, content, kPageMode, &openError, folder);
  if (s.ok()) return s;
  if (openError == ELOOP) {
    // A symbolic link in the page's place: replaced, as a rename would,
    // rather than followed to wherever it points.
    return writeFileBuffered(path, content);
  }
  return Status::Error(warn(fmt::format("could not {} file {}: {}",
                                        openError != 0 ? "create" : "write", path, s.message())));
}

// ---- Sitemaps ---------------------------------------------------------------

SitemapWriter::SitemapWriter(std::unique_ptr<FileWriter> file) : file_(std::move(file)) {
  file_->write(kSitemapHead);
}

void SitemapWriter::addEntry(std::string_view address) {
  line_.clear();
  appendEntryLine(address, &line_);
  file_->write(line_);
}

void SitemapWriter::appendEntryLine(std::string_view address, std::string* out) {
  out->append("  <url><loc>");
  // A slug may hold any bytes; one that XML text cannot hold (invalid UTF-8,
  // a control character) would make the whole sitemap ill-formed. Encoded
  // as %XX, a web server decodes it back to the bytes of the page's name.
  // Encoded into a buffer of the thread's that keeps its storage: a sitemap
  // takes a line for every page.
  thread_local std::string encoded;
  encoded.clear();
  appendPercentEncodedNonText(&encoded, address);
  appendHtmlEscaped(out, encoded);
  out->append("</loc></url>\n");
}

void SitemapWriter::addLine(std::string_view line) { file_->write(line); }

Status SitemapWriter::finish(const std::function<bool(ContentHash, int64_t)>& keep) {
  file_->write(kSitemapTail);
  if (keep && keep(file_->hash(), file_->size())) {
    file_->abandon();
    return Status();
  }
  if (Status s = file_->commit(); !s.ok()) {
    return Status::Error(
        warn(fmt::format("could not write file {}: {}", file_->path(), s.message())));
  }
  return Status();
}

std::unique_ptr<SitemapWriter> Exporter::initSitemap() {
  if (!config_.Export.GenerateSitemap) return nullptr;
  Result<std::unique_ptr<FileWriter>> file = FileWriter::create(siteFile("sitemap.xml"));
  if (!file.ok()) {
    tally_.otherFailed(warn(fmt::format("could not create sitemap: {}", file.status().message())));
    return nullptr;
  }
  return std::make_unique<SitemapWriter>(std::move(file).value());
}

void Exporter::finishSitemap(SitemapWriter* sitemap) {
  const std::string path = siteFile("sitemap.xml");
  ManifestEntry entry;
  Status s = sitemap->finish(
      [&](ContentHash hash, int64_t size) { return keepsContent(path, hash, size, &entry); });
  if (!s.ok()) {
    tally_.otherFailed(s.message());
    return;
  }
  produced_.add(siteRelative(path), std::move(entry));
}

void Exporter::finalizeSitemap(std::unique_ptr<SitemapWriter> sitemap) {
  if (sitemap != nullptr) finishSitemap(sitemap.get());
}

void Exporter::writeSitemap(const std::vector<std::string>& entryLines) {
  Result<std::unique_ptr<FileWriter>> file = FileWriter::create(siteFile("sitemap.xml"));
  if (!file.ok()) {
    tally_.otherFailed(warn(fmt::format("could not create sitemap: {}", file.status().message())));
    return;
  }
  SitemapWriter sitemap(std::move(file).value());
  for (const std::string& line : entryLines) sitemap.addLine(line);
  finishSitemap(&sitemap);
}

}  // namespace bp
