// Copyright 2026 The bucketpress Authors.
//
// Rendering one realistic article page against writing a file of the same
// size. The page: a layout with head (title, meta, canonical, JSON-LD), the
// header snippet, the composed body of ~8 KB of content with six images and
// an advertisement snippet (renderCompleteArticle), a related list of ten,
// and the footer. Writing: create, write and close a new file of the page's
// size in a temporary folder, as an export does per page.
//
// Run: build with -DBP_BUILD_BENCH=ON, then ./render_bench. The engine parts
// are also timed alone: the layout without the body, the body alone, and
// small templates called for each list element; and the page's content hash
// (XXH3-128, every page of an export) beside its MD5.
// bench/run_render_compare.sh times the renders against an earlier commit's
// engine in the same run.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/base/hash.h"
#include "lib/s3/digest.h"
#include "src/template.h"

namespace bp {
namespace {

namespace fs = std::filesystem;

const char kHead[] = R"({{define "head"}}<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{{.Title}} - {{.SiteName}}</title>
<meta name="description" content="{{htmlEscape .Description}}">
<link rel="canonical" href="{{.Canonical}}">
<meta property="og:title" content="{{htmlEscape .Title}}">
{{- with .MainImage}}
<meta property="og:image" content="{{.ImageURL}}">
{{- end}}
<script type="application/ld+json">{{.Schema}}</script>
{{.InjectHeader}}
</head>
{{end}})";

const char kPage[] = R"({{template "head" .}}<body>
<header><a href="index.html">{{.SiteName}}</a></header>
<article>
<h1>{{.Title}}</h1>
<p class="meta">By {{.AuthorName}} &middot; {{.Date}}</p>
{{if .HasAIBlocks}}{{renderCompleteArticle .AIBlocks .Images .InjectAds "modern"}}{{end}}
</article>
{{- if .HasRelated}}
<aside><h2>Related</h2><ul>
{{- range $i, $a := .RelatedArticles}}
  <li class="{{if eq $i 0}}first{{else}}item{{end}}"><a href="{{$a.Slug}}.html">{{$a.Title}}</a> <small>{{$a.Keyword}}</small></li>
{{- end}}
</ul></aside>
{{- end}}
<footer>{{.InjectFooter}} &copy; {{.SiteName}}</footer>
</body>
</html>
)";

// The same page without the composed body: the engine's own cost.
const char kLayoutOnly[] = R"({{template "head" .}}<body>
<header><a href="index.html">{{.SiteName}}</a></header>
<article><h1>{{.Title}}</h1><p class="meta">By {{.AuthorName}} &middot; {{.Date}}</p></article>
{{- range $i, $a := .RelatedArticles}}
  <li class="{{if eq $i 0}}first{{else}}item{{end}}"><a href="{{$a.Slug}}.html">{{$a.Title}}</a> <small>{{$a.Keyword}}</small></li>
{{- end}}
<footer>{{.InjectFooter}} &copy; {{.SiteName}}</footer>
</body></html>
)";

// Small templates called for every element of the lists, inside ranges,
// ifs and withs: the part of the engine that walks the tree and keeps its
// frames, more than the text it writes.
const char kCalls[] = R"({{define "link"}}<a href="{{.Slug}}.html">{{.Title}}</a>{{end}}
{{- define "card"}}<li>{{template "link" .}}{{with .Keyword}} <small>{{.}}</small>{{end}}</li>{{end}}
{{- define "figure"}}{{if .ImageURL}}<img src="{{.ImageURL}}" alt="{{.Title}}">{{end}}{{end -}}
<ul>{{range .RelatedArticles}}{{template "card" .}}{{end}}</ul>
{{range .Images}}{{template "figure" .}}{{end}}
{{range $i, $a := .RelatedArticles}}{{if eq $i 0}}{{continue}}{{end}}{{template "link" $a}}{{end}}
)";

ArticleData makeArticle() {
  ArticleData a;
  a.Title = "Blue Kitchen Ideas for Small Spaces";
  a.Description = "Twelve ways to bring blue into a small kitchen without losing light.";
  a.Canonical = "https://storage.example.com/home-garden/blue-kitchen-ideas.html";
  a.Schema =
      R"({"@context":"https://schema.org","@type":"Article","headline":"Blue Kitchen Ideas for Small Spaces","author":{"@type":"Person","name":"Ann Example"},"datePublished":"2024-01-02T10:00:00Z","image":"https://cdn.example.com/bucket/image-0.jpg","publisher":{"@type":"Organization","name":"Home & Garden"}})";
  a.SiteName = "Home & Garden";
  a.AuthorName = "Ann Example";
  a.Date = "Jan 02, 2024";
  a.CreatedAt = "2024-01-02 10:00:00";
  std::string content;
  for (int i = 0; content.size() < 8000; ++i) {
    if (i % 4 == 0) content += "<h2>Section " + std::to_string(i / 4 + 1) + ": colour and light</h2>\n";
    content +=
        "<p>Lorem ipsum dolor sit amet, <strong>consectetur</strong> adipiscing elit, sed do "
        "eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
        "quis nostrud <a href=\"https://example.com/x?a=1&b=2\">exercitation</a> ullamco "
        "laboris nisi ut aliquip ex ea commodo consequat.</p>\n";
  }
  a.AIBlocks = {content};
  for (int i = 0; i < 6; ++i) {
    a.Images.push_back({"https://cdn.example.com/bucket/image-" + std::to_string(i) + ".jpg",
                        "Blue kitchen idea " + std::to_string(i)});
  }
  for (int i = 0; i < 10; ++i) {
    a.RelatedArticles.push_back({"related-article-" + std::to_string(i),
                                 "Related Article Title " + std::to_string(i),
                                 "Related Keyword " + std::to_string(i)});
  }
  a.InjectHeader =
      "<script src=\"https://storage.example.com/home-garden/head1.js\"></script>\n"
      "<script src=\"https://storage.example.com/home-garden/head2.js\"></script>";
  a.InjectFooter = "<div class=\"footer-links\"><a href=\"/privacy.html\">Privacy</a></div>";
  a.InjectAds = "<div class=\"ad\"><ins class=\"adsbygoogle\" data-ad-slot=\"123\"></ins></div>";
  a.HasAIBlocks = true;
  a.HasRelated = true;
  a.MainImage = a.Images[0];
  a.AdditionalImages.assign(a.Images.begin() + 1, a.Images.end());
  a.HeaderInject = a.InjectHeader;
  a.FooterInject = a.InjectFooter;
  return a;
}

// A folder under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "render_bench.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::shared_ptr<const TemplateEngine> loadEngine(const ScratchDir& dir) {
  auto put = [&](const char* name, const char* text) {
    std::FILE* f = std::fopen((fs::path(dir.path()) / name).c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
  };
  put("layout.gohtml", kHead);
  put("modern.gohtml", kPage);
  put("plain.gohtml", kLayoutOnly);
  put("calls.gohtml", kCalls);
  auto engine = NewTemplateEngine(dir.path());
  if (!engine.ok()) {
    std::fprintf(stderr, "%s\n", engine.status().message().c_str());
    std::abort();
  }
  return *engine;
}

void renderPage(benchmark::State& state, const char* name) {
  ScratchDir dir;
  auto engine = loadEngine(dir);
  const ArticleData article = makeArticle();
  // Into one string kept from page to page, as the exporter renders.
  std::string page;
  for (auto _ : state) {
    Status s = engine->RenderTo(name, article, &page);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(page.data());
  }
  const size_t bytes = page.size();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_RenderArticlePage(benchmark::State& state) { renderPage(state, "modern.gohtml"); }
BENCHMARK(BM_RenderArticlePage);

void BM_RenderLayoutWithoutBody(benchmark::State& state) { renderPage(state, "plain.gohtml"); }
BENCHMARK(BM_RenderLayoutWithoutBody);

void BM_RenderTemplateCalls(benchmark::State& state) { renderPage(state, "calls.gohtml"); }
BENCHMARK(BM_RenderTemplateCalls);

void BM_ComposeBodyOnly(benchmark::State& state) {
  const ArticleData a = makeArticle();
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderCompleteArticle(a.AIBlocks, a.Images, a.InjectAds, "modern"));
  }
}
BENCHMARK(BM_ComposeBodyOnly);

// Creating, writing and closing one new file of the rendered page's size.
void BM_WritePageFile(benchmark::State& state) {
  ScratchDir dir;
  auto engine = loadEngine(dir);
  const std::string page = *engine->Render("modern.gohtml", makeArticle());
  int64_t n = 0;
  std::vector<std::string> names;
  for (int i = 0; i < 4096; ++i) {
    names.push_back((fs::path(dir.path()) / ("page-" + std::to_string(i) + ".html")).string());
  }
  for (auto _ : state) {
    const std::string& path = names[n++ % names.size()];
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) {
      state.SkipWithError("write failed");
      break;
    }
    ::close(fd);
    if (n % names.size() == 0) {
      // Start the next round with new files, as an export creates them.
      state.PauseTiming();
      for (const std::string& p : names) ::unlink(p.c_str());
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_WritePageFile);

// What a page costs the manifest on a full export: the hash of its rendered
// bytes, beside the MD5 that a deploy needs (computed only for files that
// changed).
void hashPage(benchmark::State& state, bool md5) {
  ScratchDir dir;
  auto engine = loadEngine(dir);
  const std::string page = *engine->Render("modern.gohtml", makeArticle());
  for (auto _ : state) {
    if (md5) {
      benchmark::DoNotOptimize(s3::md5(page));
    } else {
      benchmark::DoNotOptimize(hashContent(page));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

void BM_HashPageXxh3(benchmark::State& state) { hashPage(state, false); }
BENCHMARK(BM_HashPageXxh3);

void BM_HashPageMd5(benchmark::State& state) { hashPage(state, true); }
BENCHMARK(BM_HashPageMd5);

}  // namespace
}  // namespace bp

BENCHMARK_MAIN();
