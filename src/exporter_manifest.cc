// Copyright 2026 The bucketpress Authors.
//
// The site folder's manifest. Every file an export writes into a site folder
// is listed with its size, its content hash and, for a page, the hash of
// everything it was made from. The next export of the folder leaves a file
// alone when it would make it from the same things (then the page is not
// even rendered) or render the same bytes, and the file is still there with
// that size: an unchanged site keeps its files and their modification
// times. The pages the manifest listed that are no longer produced (those
// of deleted or renamed articles) are removed.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/base/hash.h"
#include "lib/base/log.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <unordered_set>
#include <utility>
#include <vector>

namespace bp {

namespace {

// The files of a site that are not pages. They are never removed as stale:
// an export that does not write them this time (sitemaps switched off, an
// index page that failed to render) leaves the earlier ones in place.
bool isSiteAsset(std::string_view path) {
  if (path == "index.html" || path == "sitemap.xml" || path == "robots.txt") return true;
  for (std::string_view script : kScriptFiles) {
    if (path == script) return true;
  }
  return false;
}

// This program, by its executable file's identity (device, inode, size and
// modification time): another build may make other pages from the same
// data, and installing one replaces the file, or at least its time. Cheaper
// than hashing the file, which would hold up the first site's export by
// milliseconds. When the file cannot be looked at, a number of this
// process's, so that no page of an earlier run passes for unchanged without
// being rendered.
uint64_t programSource() {
  static const uint64_t source = [] {
    struct stat st;
    if (::stat("/proc/self/exe", &st) != 0) return relatedSiteSeed(std::nullopt, "program", "");
    std::string bytes;
    FieldsHash h(&bytes);
    for (int64_t n : {static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec)}) {
      h.add(static_cast<uint64_t>(n));
    }
    return h.value();
  }();
  return source;
}

}  // namespace

uint64_t Exporter::siteSource(const PageContext& ctx) const {
  std::string bytes;
  FieldsHash h(&bytes);
  h.add(programSource());
  // Every file of the templates folder: a page may call any template.
  const std::string templates = projectPath({"templates"});
  Result<std::vector<DirEntry>> files = listDir(templates);
  h.add(files.ok() ? files->size() : 0);
  if (files.ok()) {
    for (const DirEntry& f : *files) {
      h.add(f.name);
      Result<std::string> text = f.isDir ? Result<std::string>(std::string("<dir>"))
                                         : readWholeFile(joinPath({templates, f.name}));
      h.add(text.ok() ? std::string_view(*text) : std::string_view("<unreadable>"));
    }
  }
  const std::string_view fields[] = {ctx.templateName, ctx.pageTemplate, ctx.fallback ? "1" : "0",
                                     ctx.headerInject, ctx.footerInject, ctx.adsInject,
                                     siteName_,        authorName_,      baseURL_};
  for (std::string_view field : fields) h.add(field);
  return h.value();
}

uint64_t metaSource(const ArticleMeta& meta, std::string* bytes) {
  FieldsHash h(bytes);
  const std::string_view fields[] = {meta.Slug, meta.Title, meta.Keyword, meta.ImageURL,
                                     meta.ImageTitle};
  for (std::string_view field : fields) h.add(field);
  return h.value();
}

uint64_t Exporter::pageSource(const Article& row, std::span<const uint64_t> related,
                              const Neighbours& neighbours, std::string* bytes) const {
  // The row by its digest, which the stream has taken already.
  const uint64_t digest = digestOf(row, bytes);
  FieldsHash h(bytes);
  h.add(siteSource_);
  h.add(digest);
  h.add(related.size());
  for (uint64_t entry : related) h.add(entry);
  h.add(neighbours.previous);
  h.add(neighbours.next);
  const uint64_t source = h.value();
  return source == 0 ? 1 : source;  // 0 stands for none in a manifest
}

bool Exporter::keepsSource(const std::string& path, uint64_t source, ManifestEntry* entry) const {
  if (config_.WriteAll || engine_ == nullptr) return false;
  const ManifestEntry* before = previous_.find(siteRelative(path));
  if (before == nullptr || before->source != source ||
      regularFileSize(path, &siteFolder_) != before->size) {
    return false;
  }
  *entry = *before;
  return true;
}

void Exporter::loadManifest() {
  std::optional<Manifest> found = Manifest::load(siteManifestPath(config_, exportPath_));
  previousFound_ = found.has_value();
  previous_ = found ? std::move(*found) : Manifest();
  produced_ = Manifest();
}

std::string_view Exporter::siteRelative(const std::string& path) const {
  std::string_view rel = path;
  if (exportPath_ == "/") {
    rel.remove_prefix(1);
  } else if (rel.size() > exportPath_.size() && rel.starts_with(exportPath_) &&
             rel[exportPath_.size()] == '/') {
    rel.remove_prefix(exportPath_.size() + 1);
  }
  return rel;
}

bool Exporter::keepsContent(const std::string& path, ContentHash hash, int64_t size,
                            ManifestEntry* entry) const {
  entry->size = size;
  entry->hash = hash;
  entry->md5.clear();
  const ManifestEntry* before = previous_.find(siteRelative(path));
  if (before == nullptr || before->hash != hash || before->size != size) return false;
  // The same bytes have the same MD5, whether or not the file is written.
  entry->md5 = before->md5;
  return !config_.WriteAll && regularFileSize(path, &siteFolder_) == size;
}

Status Exporter::putSiteFile(const std::string& path, std::string_view content) {
  ManifestEntry entry;
  if (!keepsContent(path, hashContent(content), static_cast<int64_t>(content.size()), &entry)) {
    if (Status s = writeSiteFile(path, content); !s.ok()) return s;
  }
  produced_.add(siteRelative(path), std::move(entry));
  return Status();
}

Exporter::PageOutcome Exporter::putPage(const std::string& path, std::string_view text,
                                        ContentHash hash, bool force, uint64_t source,
                                        ManifestEntry* entry, Status* failure) const {
  const bool same = keepsContent(path, hash, static_cast<int64_t>(text.size()), entry);
  entry->source = source;
  if (same && !force) return PageOutcome::kUnchanged;
  *failure = writePageFile(path, text, &siteFolder_);
  return failure->ok() ? PageOutcome::kWritten : PageOutcome::kFailed;
}

bool Exporter::countPage(PageOutcome outcome, const Status& failure, std::string_view path,
                         ExportTally* tally) {
  switch (outcome) {
    case PageOutcome::kWritten:
      ++tally->pagesWritten;
      return true;
    case PageOutcome::kUnchanged:
      ++tally->pagesUnchanged;
      return true;
    case PageOutcome::kFailed: {
      // Pages that could not be written for one reason (a full disk) are
      // one cause, whatever their paths.
      std::string cause = failure.message();
      for (size_t at = 0; !path.empty() && (at = cause.find(path, at)) != std::string::npos;) {
        cause.replace(at, path.size(), "<page>");
        at += std::string_view("<page>").size();
      }
      tally->pageFailed(failure.message(), cause);
      return false;
    }
  }
  return false;
}

void Exporter::finishManifest() {
  recordScriptCopies();
  produced_.sort();
  removeStalePages();
  saveManifest();
}

void Exporter::recordScriptCopies() {
  // The script copies are the site's, whichever run copied them; they are
  // read again, since a copy is never replaced and may have been edited.
  for (std::string_view name : kScriptFiles) {
    const std::string path = siteFile(name);
    if (regularFileSize(path, &siteFolder_) < 0) continue;
    Result<std::string> content = readWholeFile(path);
    if (!content.ok()) continue;
    ManifestEntry entry;
    keepsContent(path, hashContent(*content), static_cast<int64_t>(content->size()), &entry);
    produced_.add(name, std::move(entry));
  }
}

void Exporter::removeStalePages() {
  // Stale pages go only once every mapping of the run with this folder has
  // been exported, none of them with failures: until then a page of the
  // earlier export may still be the page of a later mapping, and a failed
  // export does not show what the site should hold.
  FolderLedger::Folder* folder = ledger_ != nullptr ? ledger_->find(exportPath_) : nullptr;
  bool failed = tally_.failures() > 0;
  bool last = true;
  std::unordered_set<std::string_view> producedEarlier;
  std::vector<std::string> producedNow;
  if (folder != nullptr) {
    folder->failed = folder->failed || failed;
    failed = folder->failed;
    last = --folder->pending <= 0;
    producedEarlier.insert(folder->produced.begin(), folder->produced.end());
    if (!last) {
      for (const auto& [path, entry] : produced_.files()) producedNow.emplace_back(path);
    }
  }

  // What is not removed stays listed: a file kept for now, or one whose
  // removal failed, which the next export then tries again. Listed once
  // every file has been looked up: the lookups need the new manifest
  // sorted.
  std::vector<const Manifest::File*> kept;
  for (const Manifest::File& file : previous_.files()) {
    const std::string_view path = file.path;
    if (produced_.find(path) != nullptr) continue;
    // The parts of an earlier sitemap stay while sitemap.xml, which may
    // name them, does.
    const bool keptPart = SitemapWriter::isPartName(path) && produced_.find("sitemap.xml") == nullptr;
    if (last && !failed && !isSiteAsset(path) && !keptPart && !producedEarlier.contains(path)) {
      Result<bool> removed = removeRegularFile(joinPath({exportPath_, path}));
      if (removed.ok()) {
        if (*removed) ++tally_.pagesRemoved;
        continue;
      }
      tally_.otherFailed(
          warn(fmt::format("could not remove stale page: {}", removed.status().message())));
    }
    kept.push_back(&file);
  }
  for (const Manifest::File* file : kept) produced_.add(file->path, file->entry);
  produced_.sort();

  if (folder != nullptr) {
    producedEarlier.clear();  // views into folder->produced, about to change
    if (last) {
      folder->produced.clear();
    } else {
      for (std::string& path : producedNow) folder->produced.push_back(std::move(path));
    }
  }
}

void Exporter::saveManifest() {
  // An unchanged manifest is left as it is, like the files it lists.
  if (previousFound_ && produced_ == previous_) return;
  // Without a manifest the next export writes every file again; nothing of
  // this one is lost, so the run goes on. The earlier manifest must not
  // outlive this export, though: it would give a deploy the MD5 of a file
  // that has been rewritten since.
  const std::string manifestPath = siteManifestPath(config_, exportPath_);
  if (Status s = produced_.save(manifestPath); !s.ok()) {
    if (Result<bool> gone = removeRegularFile(manifestPath); !gone.ok()) {
      tally_.otherFailed(
          warn(fmt::format("could not replace the manifest of {}: {}", exportPath_, s.message())));
    } else if (tally_.failures() == 0) {
      // A failed export has said what went wrong already.
      printErr(fmt::format(
          "bucketpress: could not save the manifest of {} ({}): its next export writes every "
          "file again\n",
          exportPath_, s.message()));
    }
  }
}

}  // namespace bp
