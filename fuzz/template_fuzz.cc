// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the template engine: the input, cut at NUL bytes, is a set of
// template files (the first is page.gohtml), parsed against the tool's page
// records and function map, then page.gohtml is executed on a fixed article
// and a fixed index record. Checks: no crash and no sanitizer report; a
// failure names the file it happened in, as the language's errors do; and
// memory stays bounded by the output limit: no single allocation during an
// execution is larger than a few times that limit, whatever widths and
// precisions printf is given. Work per execution is bounded so that loops
// over huge ranges end instead of timing out.

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lib/tmpl/set.h"
#include "src/template.h"

namespace {

bp::ArticleData article() {
  bp::ArticleData a;
  a.Title = "Blue \"Kitchen\" <Ideas>";
  a.Description = "Ideas & more";
  a.Canonical = "https://storage.example.com/b1/blue-kitchen.html";
  a.Schema = R"({"@type":"Article"})";
  a.SiteName = "Ann Ideas";
  a.AuthorName = "Ann";
  a.Date = "Mar 05, 2024";
  a.CreatedAt = "2024-03-05 10:30:00";
  a.AIBlocks = {"<h2>Start</h2><p>One</p>loose<p>Two</p><ul><li>x</li></ul>"};
  a.Images = {{"a.jpg", "A"}, {"b&c.jpg", "B's"}, {"", ""}};
  a.RelatedArticles = {{"s1", "T1", "K1"}, {"s2", "T2", "K2"}};
  a.InjectHeader = "<script src=\"x\"></script>";
  a.InjectFooter = "<footer>f</footer>";
  a.InjectAds = "<ins>ad</ins>";
  a.HasAIBlocks = true;
  a.HasRelated = true;
  a.MainImage = a.Images[0];
  a.AdditionalImages = {a.Images[1], a.Images[2]};
  a.HeaderInject = a.InjectHeader;
  a.FooterInject = a.InjectFooter;
  a.SchemaMap = {{"a", "1"}, {"b", "2"}};
  return a;
}

bp::IndexData index() {
  bp::IndexData i;
  i.SiteName = "Ann Ideas";
  i.AuthorName = "Ann";
  i.Canonical = "https://storage.example.com/b1/index.html";
  i.Articles = {{"s1", "T1", "K1"}, {"s2", "T2", "K2"}, {"s3", "T3", "K3"}};
  return i;
}

// The largest allocation made while `watching` is set (the sanitizer calls
// these hooks for every allocation of the process).
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void onMalloc(const volatile void*, size_t size) {
  if (watching.load(std::memory_order_relaxed) && size > largest.load(std::memory_order_relaxed)) {
    largest.store(size, std::memory_order_relaxed);
  }
}
void onFree(const volatile void*) {}

class CappedSink : public bp::tmpl::Sink {
 public:
  bool write(std::string_view s) override {
    size_ += s.size();
    return true;
  }
  uint64_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bp::ArticleData kArticle = article();
  static const bp::IndexData kIndex = index();
  static const int kHooks = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  (void)kHooks;
  const auto& env = bp::templateEnv();

  std::vector<std::string> texts = bp::fuzz::splitInput(data, size, '\0', 4);
  std::vector<bp::tmpl::SourceFile> files;
  for (size_t i = 0; i < texts.size(); ++i) {
    files.push_back({i == 0 ? "page.gohtml" : "t" + std::to_string(i) + ".gohtml", texts[i]});
  }
  auto set = bp::tmpl::Set::parse(env, files);
  if (!set.ok()) {
    FUZZ_CHECK(!set.status().message().empty(), texts[0]);
    return 0;
  }
  bp::tmpl::ExecLimits limits;
  limits.maxOutputBytes = 1 << 20;
  limits.maxTemplateDepth = 100;
  limits.maxSteps = 100000;
  for (int which = 0; which < 2; ++which) {
    CappedSink sink;
    bp::tmpl::Value dot =
        which == 0 ? env->types.valueOf(kArticle) : env->types.valueOf(kIndex);
    largest = 0;
    watching = true;
    bp::Status s = (*set)->execute("page.gohtml", dot, sink, limits);
    watching = false;
    FUZZ_CHECK(largest <= 8 * limits.maxOutputBytes, texts[0]);
    if (!s.ok()) {
      FUZZ_CHECK(s.message().rfind("template: ", 0) == 0, s.message());
      FUZZ_CHECK(s.message().find(".gohtml") != std::string::npos, s.message());
    } else {
      FUZZ_CHECK(sink.size_ <= limits.maxOutputBytes, texts[0]);
    }
  }
  return 0;
}
