// Copyright 2026 The bucketpress Authors.
//
// The tallies of a site export and the run's ledger of site folders.

#include "src/chunk_exporter.h"

#include <string>
#include <string_view>
#include <vector>

namespace bp {

namespace {

// Counts `n` failures of `cause` in `*causes`, or in `*otherCauses` when it
// is a new cause and no room is left.
void countCause(std::vector<FailureCause>* causes, int64_t* otherCauses, std::string_view cause,
                bool pages, int64_t n) {
  for (FailureCause& c : *causes) {
    if (c.pages == pages && c.text == cause) {
      c.count += n;
      return;
    }
  }
  if (causes->size() < ExportTally::kMaxCauses) {
    causes->push_back(FailureCause{std::string(cause), pages, n});
  } else {
    *otherCauses += n;
  }
}

}  // namespace

void ExportTally::pageFailed(std::string_view text, std::string_view cause) {
  if (failures() == 0) firstFailure = text;
  ++pagesFailed;
  countCause(&causes, &otherCauses, cause.empty() ? text : cause, true, 1);
}

void ExportTally::otherFailed(std::string_view text, std::string_view cause) {
  if (failures() == 0) firstFailure = text;
  ++otherFailures;
  countCause(&causes, &otherCauses, cause.empty() ? text : cause, false, 1);
}

void ExportTally::add(const ExportTally& later) {
  if (failures() == 0) firstFailure = later.firstFailure;
  pagesWritten += later.pagesWritten;
  pagesUnchanged += later.pagesUnchanged;
  pagesRemoved += later.pagesRemoved;
  pagesFailed += later.pagesFailed;
  otherFailures += later.otherFailures;
  for (const FailureCause& c : later.causes) {
    countCause(&causes, &otherCauses, c.text, c.pages, c.count);
  }
  otherCauses += later.otherCauses;
}

FolderLedger::FolderLedger(const std::vector<std::string>& folders) {
  for (const std::string& f : folders) ++folders_[f].pending;
}

FolderLedger::Folder* FolderLedger::find(const std::string& folder) {
  auto it = folders_.find(folder);
  return it == folders_.end() ? nullptr : &it->second;
}

}  // namespace bp
