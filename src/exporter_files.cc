// Copyright 2026 The bucketpress Authors.
//
// Output files of a site: the buffered, all-or-nothing file writer behind
// pages, index.html and sitemap.xml, and the two ways of writing
// sitemap.xml (streamed entry by entry, or in one go from a list). Both ways
// share SitemapWriter, so they give the same bytes for the same entries.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/text/html.h"
#include "lib/text/xml.h"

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

namespace {

constexpr std::string_view kSitemapFile = "sitemap.xml";
constexpr std::string_view kIndexHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kIndexTail = "</sitemapindex>";

}  // namespace

SitemapWriter::SitemapWriter(std::string folder, std::string baseURL, Complete complete,
                             SitemapLimits limits)
    : folder_(std::move(folder)),
      baseURL_(std::move(baseURL)),
      complete_(std::move(complete)),
      limits_(limits) {}

Status SitemapWriter::open() {
  Result<std::unique_ptr<FileWriter>> file = FileWriter::create(joinPath({folder_, kSitemapFile}));
  if (!file.ok()) return file.status();
  file_ = std::move(file).value();
  file_->write(kSitemapHead);
  return Status();
}

std::string SitemapWriter::partName(size_t k) { return fmt::format("sitemap-{}.xml", k); }

bool SitemapWriter::isPartName(std::string_view name) {
  if (!name.starts_with("sitemap-") || !name.ends_with(".xml")) return false;
  const std::string_view k = name.substr(8, name.size() - 12);
  return !k.empty() && k[0] != '0' &&
         k.find_first_not_of("0123456789") == std::string_view::npos;
}

void SitemapWriter::addEntry(std::string_view address) {
  line_.clear();
  appendEntryLine(address, &line_);
  addLine(line_);
}

void SitemapWriter::appendEntryLine(std::string_view address, std::string* out) {
  out->append("  <url><loc>");
  // A slug may hold any bytes; one that XML text cannot hold (invalid UTF-8,
  // a control character) would make the whole sitemap ill-formed. Encoded
  // as %XX, a web server decodes it back to the bytes of the page's name.
  appendXmlAddress(out, address);
  out->append("</loc></url>\n");
}

void SitemapWriter::addLines(std::string_view lines) {
  while (!lines.empty()) {
    const size_t end = lines.find('\n');
    const size_t length = end == std::string_view::npos ? lines.size() : end + 1;
    addLine(lines.substr(0, length));
    lines.remove_prefix(length);
  }
}

void SitemapWriter::addLine(std::string_view line) {
  if (file_ == nullptr) return;  // failed already
  const int64_t size = file_->size() + static_cast<int64_t>(line.size() + kSitemapTail.size());
  if (entries_ > 0 && (entries_ >= limits_.entries || size > limits_.bytes)) {
    nextPart();
    if (file_ == nullptr) return;
  }
  file_->write(line);
  ++entries_;
}

void SitemapWriter::nextPart() {
  file_->write(kSitemapTail);
  ++parts_;
  // The first part began as sitemap.xml, which becomes the index.
  if (parts_ == 1) file_->setPath(joinPath({folder_, partName(1)}));
  Status s = complete(file_.get());
  file_.reset();
  if (!s.ok()) return fail(std::move(s));
  Result<std::unique_ptr<FileWriter>> file =
      FileWriter::create(joinPath({folder_, partName(parts_ + 1)}));
  if (!file.ok()) {
    return fail(Status::Error(
        warn(fmt::format("could not create sitemap: {}", file.status().message()))));
  }
  file_ = std::move(file).value();
  file_->write(kSitemapHead);
  entries_ = 0;
}

Status SitemapWriter::finish() {
  if (file_ == nullptr) return error_;
  file_->write(kSitemapTail);
  if (parts_ > 0) {
    ++parts_;
    Status s = complete(file_.get());
    file_.reset();
    if (!s.ok()) {
      fail(std::move(s));
      return error_;
    }
    Result<std::unique_ptr<FileWriter>> index = FileWriter::create(joinPath({folder_, kSitemapFile}));
    if (!index.ok()) {
      fail(Status::Error(
          warn(fmt::format("could not create sitemap: {}", index.status().message()))));
      return error_;
    }
    file_ = std::move(index).value();
    file_->write(kIndexHead);
    std::string line;
    for (size_t k = 1; k <= parts_; ++k) {
      line.assign("  <sitemap><loc>");
      appendXmlAddress(&line, fmt::format("{}/{}", baseURL_, partName(k)));
      line.append("</loc></sitemap>\n");
      file_->write(line);
    }
    file_->write(kIndexTail);
  }
  Status s = complete(file_.get());
  file_.reset();
  if (!s.ok()) fail(std::move(s));
  return error_;
}

Status SitemapWriter::commitFile(FileWriter* file) {
  if (Status s = file->commit(); !s.ok()) {
    return Status::Error(warn(fmt::format("could not write file {}: {}", file->path(), s.message())));
  }
  return Status();
}

Status SitemapWriter::complete(FileWriter* file) {
  return complete_ ? complete_(file) : commitFile(file);
}

void SitemapWriter::fail(Status s) {
  if (error_.ok()) error_ = std::move(s);
  file_.reset();
}

std::unique_ptr<SitemapWriter> Exporter::newSitemap() {
  return std::make_unique<SitemapWriter>(
      exportPath_, baseURL_,
      [this](FileWriter* file) {
        ManifestEntry entry;
        if (keepsContent(file->path(), file->hash(), file->size(), &entry)) {
          file->abandon();
        } else if (Status s = SitemapWriter::commitFile(file); !s.ok()) {
          return s;
        }
        produced_.add(siteRelative(file->path()), std::move(entry));
        return Status();
      },
      sitemapLimits_);
}

std::unique_ptr<SitemapWriter> Exporter::initSitemap() {
  if (!config_.Export.GenerateSitemap) return nullptr;
  std::unique_ptr<SitemapWriter> sitemap = newSitemap();
  if (Status s = sitemap->open(); !s.ok()) {
    tally_.otherFailed(warn(fmt::format("could not create sitemap: {}", s.message())));
    return nullptr;
  }
  return sitemap;
}

void Exporter::finishSitemap(SitemapWriter* sitemap) {
  if (Status s = sitemap->finish(); !s.ok()) tally_.otherFailed(s.message());
}

void Exporter::finalizeSitemap(std::unique_ptr<SitemapWriter> sitemap) {
  if (sitemap != nullptr) finishSitemap(sitemap.get());
}

void Exporter::writeSitemap(const std::vector<std::string>& entryLines) {
  std::unique_ptr<SitemapWriter> sitemap = newSitemap();
  if (Status s = sitemap->open(); !s.ok()) {
    tally_.otherFailed(warn(fmt::format("could not create sitemap: {}", s.message())));
    return;
  }
  for (const std::string& lines : entryLines) sitemap->addLines(lines);
  finishSitemap(sitemap.get());
}

}  // namespace bp
