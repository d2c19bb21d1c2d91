// Copyright 2026 The bucketpress Authors.
//
// The template engine of the tool: the page records described to the
// general engine of lib/tmpl, the eleven functions of the function map, and
// loading a templates folder into one set.

#include "src/template.h"

#include <algorithm>
#include <vector>

#include "src/buffered.h"
#include "lib/base/fs.h"
#include "lib/text/date.h"
#include "lib/text/html.h"
#include "lib/tmpl/set.h"

namespace bp {

namespace {

using tmpl::Param;
using tmpl::Value;

constexpr std::string_view kExtension = ".gohtml";

// The limits of one page render. A page of real articles walks some
// thousands of template nodes and writes a few megabytes; a template that
// loops without end, or pads text by the megabyte, fails with a render error
// within a second or two instead of running for hours or taking gigabytes.
constexpr uint64_t kMaxRenderSteps = 10'000'000;
constexpr uint64_t kMaxPageBytes = 32 << 20;  // written and built text of one page

tmpl::ExecLimits renderLimits() {
  tmpl::ExecLimits limits;
  limits.maxSteps = kMaxRenderSteps;
  limits.maxOutputBytes = kMaxPageBytes;
  return limits;
}

std::string_view text(const Value& v) { return v.asText(); }

template <typename T>
std::span<const T> list(const Value& v) {
  return {static_cast<const T*>(v.pointer()), v.size()};
}

// slice, sliceArticles: the elements from `start` to the end.
Status fromStart(std::span<const Value> args, Value* result) {
  int64_t start = args[1].asInt();
  if (start < 0) return Status::Error("negative start index " + std::to_string(start));
  size_t n = args[0].size();
  size_t from = std::min<uint64_t>(static_cast<uint64_t>(start), n);
  *result = args[0].slice(from, n);
  return Status();
}

// truncateImages, truncateArticles: the first `limit` elements.
Status firstOf(std::span<const Value> args, Value* result) {
  int64_t limit = args[1].asInt();
  if (limit < 0) return Status::Error("negative limit " + std::to_string(limit));
  size_t n = args[0].size();
  *result = args[0].slice(0, std::min<uint64_t>(static_cast<uint64_t>(limit), n));
  return Status();
}

// The page records and the function map, made once and shared by every
// engine (both are read-only).
std::shared_ptr<const tmpl::Env> makeEnv() {
  auto env = std::make_shared<tmpl::Env>();
  tmpl::TypeRegistry& t = env->types;
  const tmpl::Type* image =
      t.record<Image>("Image").field<&Image::ImageURL>("ImageURL").field<&Image::Title>("Title").type();
  const tmpl::Type* meta = t.record<ArticleMeta>("ArticleMeta")
                               .field<&ArticleMeta::Slug>("Slug")
                               .field<&ArticleMeta::Title>("Title")
                               .field<&ArticleMeta::Keyword>("Keyword")
                               .field<&ArticleMeta::ImageURL>("ImageURL")
                               .field<&ArticleMeta::ImageTitle>("ImageTitle")
                               .type();
  t.record<ArticleData>("ArticleData")
      .field<&ArticleData::Title>("Title")
      .field<&ArticleData::Description>("Description")
      .field<&ArticleData::Canonical>("Canonical")
      .field<&ArticleData::Schema>("Schema")
      .field<&ArticleData::SiteName>("SiteName")
      .field<&ArticleData::AuthorName>("AuthorName")
      .field<&ArticleData::Date>("Date")
      .field<&ArticleData::CreatedAt>("CreatedAt")
      .field<&ArticleData::AIBlocks>("AIBlocks")
      .field<&ArticleData::Images>("Images")
      .field<&ArticleData::RelatedArticles>("RelatedArticles")
      .field<&ArticleData::InjectHeader>("InjectHeader")
      .field<&ArticleData::InjectFooter>("InjectFooter")
      .field<&ArticleData::InjectAds>("InjectAds")
      .field<&ArticleData::HasAIBlocks>("HasAIBlocks")
      .field<&ArticleData::HasRelated>("HasRelated")
      .field<&ArticleData::ContentBody>("ContentBody")
      .field<&ArticleData::MainImage>("MainImage")
      .field<&ArticleData::AdditionalImages>("AdditionalImages")
      .field<&ArticleData::HeaderInject>("HeaderInject")
      .field<&ArticleData::FooterInject>("FooterInject")
      .field<&ArticleData::SchemaMap>("SchemaMap")
      .field<&ArticleData::Previous>("Previous")
      .field<&ArticleData::Next>("Next");
  t.record<PageLink>("PageLink").field<&PageLink::Number>("Number").field<&PageLink::File>("File");
  t.record<IndexData>("IndexData")
      .field<&IndexData::SiteName>("SiteName")
      .field<&IndexData::AuthorName>("AuthorName")
      .field<&IndexData::Description>("Description")
      .field<&IndexData::Canonical>("Canonical")
      .field<&IndexData::Schema>("Schema")
      .field<&IndexData::Articles>("Articles")
      .field<&IndexData::InjectHeader>("InjectHeader")
      .field<&IndexData::InjectFooter>("InjectFooter")
      .field<&IndexData::Style>("Style")
      .field<&IndexData::Page>("Page")
      .field<&IndexData::PageCount>("PageCount")
      .field<&IndexData::PreviousPage>("PreviousPage")
      .field<&IndexData::NextPage>("NextPage")
      .field<&IndexData::Pages>("Pages");

  const tmpl::Type* texts = t.listOf(t.text());
  const tmpl::Type* images = t.listOf(image);
  const tmpl::Type* metas = t.listOf(meta);
  const Param txt = Param::text();
  const Param num = Param::integer();
  tmpl::FuncMap& f = env->funcs;
  f.add("safe", {txt}, [](std::span<const Value> a, Value* r) {
    *r = a[0];
    return Status();
  });
  // The two functions of every page write straight into it where they can.
  f.addAppending("htmlEscape", {txt}, [](std::span<const Value> a, std::string* out) {
    appendHtmlEscaped(out, text(a[0]));
    return Status();
  });
  f.addAppending("renderCompleteArticle", {Param::list(texts), Param::list(images), txt, txt},
                 [](std::span<const Value> a, std::string* out) {
                   appendCompleteArticle(out, list<std::string>(a[0]), list<Image>(a[1]),
                                         text(a[2]), text(a[3]));
                   return Status();
                 });
  f.add("renderParagraph", {txt, txt}, [](std::span<const Value> a, Value* r) {
    *r = Value::ownedText(renderParagraphHTML(text(a[0]), text(a[1])));
    return Status();
  });
  f.add("renderImageWithCaption", {Param::record(image), txt},
        [](std::span<const Value> a, Value* r) {
          const auto& img = *static_cast<const Image*>(a[0].pointer());
          *r = Value::ownedText(renderImageHTML(img, text(a[1])));
          return Status();
        });
  f.add("slice", {Param::list(images), num}, fromStart);
  f.add("sliceArticles", {Param::list(metas), num}, fromStart);
  f.add("truncateImages", {Param::list(images), num}, firstOf);
  f.add("truncateArticles", {Param::list(metas), num}, firstOf);
  f.add("add", {num, num}, [](std::span<const Value> a, Value* r) {
    // 64-bit sum that wraps around on overflow instead of being undefined.
    uint64_t sum = static_cast<uint64_t>(a[0].asInt()) + static_cast<uint64_t>(a[1].asInt());
    *r = Value::integer(static_cast<int64_t>(sum));
    return Status();
  });
  f.add("formatDate", {txt}, [](std::span<const Value> a, Value* r) {
    *r = Value::ownedText(displayDate(text(a[0])));
    return Status();
  });
  return env;
}

const std::shared_ptr<const tmpl::Env>& sharedEnv() {
  static const std::shared_ptr<const tmpl::Env> env = makeEnv();
  return env;
}

// Every *.gohtml entry of `dir` in byte order of the names, read whole. The
// folder's path is taken literally: characters such as '*' or '[' in it are
// not patterns. With none, the error reads as the template language's own
// loader words it.
Result<std::vector<tmpl::SourceFile>> readTemplateFiles(const std::string& dir) {
  const std::string pattern = joinPath({dir, "*.gohtml"});
  const Status none = Status::Error("template: pattern matches no files: `" + pattern + "`");
  if (statPath(dir) == PathState::kNotExist) return none;
  Result<std::vector<DirEntry>> entries = listDir(dir);
  if (!entries.ok()) return entries.status();
  std::vector<tmpl::SourceFile> files;
  for (const DirEntry& e : *entries) {
    if (!e.name.ends_with(kExtension)) continue;
    Result<std::string> content = readWholeFile(joinPath({dir, e.name}));
    if (!content.ok()) return content.status();
    files.push_back({e.name, std::move(*content)});
  }
  if (files.empty()) return none;
  return files;
}

// Lets the engine write through the buffered writer.
class BufferedSink : public tmpl::Sink {
 public:
  explicit BufferedSink(BufferedWriter* w) : w_(w) {}
  bool write(std::string_view s) override {
    Written r = w_->WriteString(s);
    if (!r.ok()) error_ = r.status.message();
    return r.ok();
  }
  std::string error() const override { return error_; }

 private:
  BufferedWriter* w_;
  std::string error_;
};

}  // namespace

struct TemplateEngine::Impl {
  std::shared_ptr<const tmpl::Set> templates;

  // The budgets of one page render: a runaway template fails its page.
  static const tmpl::ExecLimits& limits() {
    static const tmpl::ExecLimits kLimits = renderLimits();
    return kLimits;
  }

  Result<std::string> render(std::string_view name, const Value& data) const {
    std::string page;
    StringWriter buffer(&page);
    BufferedWriter w = newBufferedWriter(&buffer);
    BufferedSink sink(&w);
    Status s = templates->execute(name, data, sink, limits());
    if (!s.ok()) {
      return Status::Wrap("error rendering template " + std::string(name), s);
    }
    w.Flush();  // the in-memory buffer does not fail
    return page;
  }

  // Straight into the caller's string: the page is held in memory whole
  // anyway, so a buffer in between would only copy it once more.
  Status renderTo(std::string_view name, const Value& data, std::string* out) const {
    out->clear();
    tmpl::StringSink sink(out);
    Status s = templates->execute(name, data, sink, limits());
    if (!s.ok()) {
      out->clear();
      return Status::Wrap("error rendering template " + std::string(name), s);
    }
    return Status();
  }
};

TemplateEngine::TemplateEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TemplateEngine::~TemplateEngine() = default;

const std::shared_ptr<const tmpl::Env>& templateEnv() { return sharedEnv(); }

Result<std::shared_ptr<const TemplateEngine>> NewTemplateEngine(const std::string& templateDir) {
  constexpr std::string_view kContext = "error parsing templates";
  Result<std::vector<tmpl::SourceFile>> files = readTemplateFiles(templateDir);
  if (!files.ok()) return Status::Wrap(kContext, files.status());
  auto set = tmpl::Set::parse(sharedEnv(), *files);
  if (!set.ok()) return Status::Wrap(kContext, set.status());
  auto impl = std::make_unique<TemplateEngine::Impl>();
  impl->templates = std::move(*set);
  return std::shared_ptr<const TemplateEngine>(new TemplateEngine(std::move(impl)));
}

Result<std::string> TemplateEngine::Render(std::string_view name, const ArticleData& data) const {
  return impl_->render(name, sharedEnv()->types.valueOf(data));
}

Result<std::string> TemplateEngine::Render(std::string_view name, const IndexData& data) const {
  return impl_->render(name, sharedEnv()->types.valueOf(data));
}

Status TemplateEngine::RenderTo(std::string_view name, const ArticleData& data,
                                std::string* out) const {
  return impl_->renderTo(name, sharedEnv()->types.valueOf(data), out);
}

}  // namespace bp
