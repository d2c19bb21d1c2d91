// Copyright 2026 The bucketpress Authors.
//
// The tallies of a site export and the run's ledger of site folders.

#include "src/chunk_exporter.h"

#include <string>
#include <string_view>
#include <vector>

namespace bp {

void ExportTally::pageFailed(std::string_view text) {
  if (failures() == 0) firstFailure = text;
  ++pagesFailed;
}

void ExportTally::otherFailed(std::string_view text) {
  if (failures() == 0) firstFailure = text;
  ++otherFailures;
}

void ExportTally::add(const ExportTally& later) {
  if (failures() == 0) firstFailure = later.firstFailure;
  pagesWritten += later.pagesWritten;
  pagesUnchanged += later.pagesUnchanged;
  pagesRemoved += later.pagesRemoved;
  pagesFailed += later.pagesFailed;
  otherFailures += later.otherFailures;
}

FolderLedger::FolderLedger(const std::vector<std::string>& folders) {
  for (const std::string& f : folders) ++folders_[f].pending;
}

FolderLedger::Folder* FolderLedger::find(const std::string& folder) {
  auto it = folders_.find(folder);
  return it == folders_.end() ? nullptr : &it->second;
}

}  // namespace bp
