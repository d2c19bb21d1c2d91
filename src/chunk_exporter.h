// Copyright 2026 The bucketpress Authors.
//
// What one site export is, seen from the run that drives it: the interface
// a mapping's exporter implements (run once with its chunk of articles,
// handing the articles back as it finishes them), the tallies it reports,
// the ledger of site folders that several mappings share, and what deploying
// its site did. The exporter implements it and the driver runs it; it uses
// the project and database units and lib/ only.

#ifndef BUCKETPRESS_SRC_CHUNK_EXPORTER_H_
#define BUCKETPRESS_SRC_CHUNK_EXPORTER_H_

#include "src/database.h"
#include "src/project.h"

#include "lib/base/progress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bp {

/// Failures of one cause: a template mistake fails every page the same way,
/// and the summary says so once rather than leaving it to the warnings.
struct FailureCause {
  std::string text;  // what failed, without what tells the pages apart (their slug)
  bool pages = false;  // failed pages, or failures of something else
  int64_t count = 0;

  bool operator==(const FailureCause&) const = default;
};

/// What site exports wrote and what failed: the figures behind the run's
/// exit status and closing summary.
struct ExportTally {
  /// The distinct causes kept, in the order they first came; failures of
  /// any further cause are counted in `otherCauses`.
  static constexpr size_t kMaxCauses = 20;

  int64_t pagesWritten = 0;
  int64_t pagesUnchanged = 0;  // their file already held their bytes: not written
  int64_t pagesRemoved = 0;    // stale pages of an earlier export removed from the site folder
  int64_t pagesFailed = 0;     // not rendered, not written, or skipped for their path
  int64_t otherFailures = 0;   // site folder, template set, sitemap.xml, index.html
  std::string firstFailure;    // the text of the first failure's warning
  std::vector<FailureCause> causes;  // every failure above, grouped by cause
  int64_t otherCauses = 0;           // failures whose cause found no room in `causes`

  /// Counts a failed page or another failure; `text` is its warning's text
  /// (without "Warning: ") and is kept when it is the first failure.
  /// `cause` is what the failure has in common with others of its kind (a
  /// page's render error without its slug); empty, the whole text.
  void pageFailed(std::string_view text, std::string_view cause = {});
  void otherFailed(std::string_view text, std::string_view cause = {});
  /// Adds the counts of `later`, whose failures came after these.
  void add(const ExportTally& later);
  int64_t failures() const { return pagesFailed + otherFailures; }
};

/// What the exports of one run put into the site folders, for folders that
/// several mappings share: a file that one mapping of the run produced is
/// never removed as stale by another, and the stale pages of a folder are
/// removed only by the last of its mappings, when no export into the folder
/// had failures. Used by one export at a time.
class FolderLedger {
 public:
  struct Folder {
    int64_t pending = 0;  // mappings of the run with this folder not yet exported
    bool failed = false;  // an export into the folder had failures
    // What the run's exports into the folder produced so far, kept only
    // while another of its mappings is still to come.
    std::vector<std::string> produced;
  };

  /// `folders`: the site folder of every mapping of the run.
  explicit FolderLedger(const std::vector<std::string>& folders);

  /// The record of `folder`; nullptr when no mapping of the run has it.
  Folder* find(const std::string& folder);

 private:
  std::unordered_map<std::string, Folder> folders_;
};

/// What deploying one site did. Every file of the site folder is counted
/// once: uploaded, unchanged, failed or not compared.
struct DeployStats {
  std::string site;  // the mapping's bucket, which names the site in messages
  int64_t uploaded = 0;
  int64_t unchanged = 0;
  int64_t deleted = 0;
  // Objects whose upload or delete failed, and files held back (index.html
  // and sitemap.xml of a site some of whose pages did not go up).
  int64_t failed = 0;
  // Files never compared with the bucket: its listing failed, or the deploy
  // had stopped before the site.
  int64_t notCompared = 0;
  // Files that did not go up: failed or held back, and not compared.
  int64_t notUploaded = 0;
  // Set when the deploy stopped because the server went silent, during this
  // site or before it: "<endpoint> has not answered for <n> s".
  std::string stopped;
  int64_t bytesUploaded = 0;
  double hashSeconds = 0;  // reading and hashing the local files
  double listSeconds = 0;  // listing the objects under the prefix
  double totalSeconds = 0;
  bool ok = true;          // false: the site counts as a failure of the run
  std::string firstError;  // the text of its first error, "deploy of <bucket>: ..."
};

/// One site export: built for one mapping, run once with its chunk.
class ChunkExporter {
 public:
  virtual ~ChunkExporter() = default;
  virtual void Run(std::vector<Article> articles) = 0;
  /// What Run wrote and what failed; read once Run has returned.
  virtual ExportTally tally() const { return ExportTally(); }
  /// What deploying the site did, when Run deployed it.
  virtual std::optional<DeployStats> deployStats() const { return std::nullopt; }
  /// Where Run counts each page it has dealt with; none unless set.
  void setProgress(Progress* progress) { progress_ = progress; }
  /// The run's record of the site folders; without one, the export is taken
  /// for the only one into its folder.
  void setLedger(FolderLedger* ledger) { ledger_ = ledger; }
  /// Called for the articles Run is done with, a few consecutive ones at a
  /// time, each article once, from whichever thread dealt with them, with
  /// the articles to take (their text may be reused); none unless set. The
  /// driver hands the articles back to the stream this way, so that it can
  /// read the next chunk while this one is exported.
  void setArticlesDone(std::function<void(std::span<Article>)> done) {
    articlesDone_ = std::move(done);
  }
  /// Told of every page Run could not render (an article's page, a listing
  /// page or index.html): its file inside the site folder and the failure
  /// as the console prints it, from whichever thread rendered it; none
  /// unless set. The preview shows these in the browser.
  using RenderFailures = std::function<void(std::string_view file, std::string_view error)>;
  void setRenderFailures(RenderFailures failures) { renderFailures_ = std::move(failures); }

 protected:
  /// How many articles are handed back at once at most: a handful of pages,
  /// so that the stream gets them soon, and one call for all of them.
  static constexpr size_t kArticlesDoneStretch = 32;

  /// Hands `done`, which nothing needs once their pages are done, to the
  /// callback, or drops their text when there is none. Safe on several
  /// threads at once for distinct articles.
  void articlesDone(std::span<Article> done) const {
    if (articlesDone_) {
      articlesDone_(done);
    } else {
      for (Article& a : done) a = Article();
    }
  }

  /// Tells the callback, if any, that the page `file` failed with `error`.
  void renderFailed(std::string_view file, std::string_view error) const {
    if (renderFailures_) renderFailures_(file, error);
  }

  Progress* progress_ = nullptr;
  FolderLedger* ledger_ = nullptr;
  std::function<void(std::span<Article>)> articlesDone_;
  RenderFailures renderFailures_;
};

/// Builds the exporter of one mapping. The driver is handed one, so that
/// tests can record what each mapping receives.
using ExporterFactory =
    std::function<std::unique_ptr<ChunkExporter>(const Config& config, const Mapping& mapping)>;

}  // namespace bp

#endif  // BUCKETPRESS_SRC_CHUNK_EXPORTER_H_
