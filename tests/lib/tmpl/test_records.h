// Copyright 2026 The bucketpress Authors.
//
// Records and a function map for the template-engine tests, with the field
// names and parameter types of the tool's page records (the engine itself
// knows nothing of them), and the example data the tests share: A (an
// article with three images), B (an article with none), I (an index).

#ifndef BUCKETPRESS_TESTS_LIB_TMPL_TEST_RECORDS_H_
#define BUCKETPRESS_TESTS_LIB_TMPL_TEST_RECORDS_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/tmpl/set.h"

namespace bp::tmpl::testing {

// Builds what a template-engine test needs: plain structs for the data, an environment that names
// their fields and supplies functions, and three ready-made records. makeEnv registers the structs
// first, keeps the type pointers it needs, and uses them to type the parameters of the functions
// it adds next. Those functions read their arguments from a span, write a result through a pointer
// or append it to a string, and report success or failure as a Status. The data functions return
// fresh records, so a test may change its own freely.
struct Image {
  std::string ImageURL;
  std::string Title;
};

// The order of the fields matters: dataA and dataI fill this struct by position, so {"s1", "T1",
// "K1"} sets Slug, Title and Keyword and leaves the two image fields empty.
struct ArticleMeta {
  std::string Slug;
  std::string Title;
  std::string Keyword;
  std::string ImageURL{};
  std::string ImageTitle{};
};

struct ArticleData {
  std::string Title;
  std::string Description;
  std::string Canonical;
  std::string Schema;
  std::string SiteName;
  std::string AuthorName;
  std::string Date;
  std::string CreatedAt;
  std::vector<std::string> AIBlocks;
  std::vector<Image> Images;
  std::vector<ArticleMeta> RelatedArticles;
  std::string InjectHeader;
  std::string InjectFooter;
  std::string InjectAds;
  // The two flags are plain data, not computed from the lists. dataB has one entry in AIBlocks and
  // still leaves HasAIBlocks false, so a test must set both sides itself.
  bool HasAIBlocks = false;
  bool HasRelated = false;
  std::string ContentBody;
  std::optional<Image> MainImage;
  std::vector<Image> AdditionalImages;
  std::string HeaderInject;
  std::string FooterInject;
  std::map<std::string, std::string> SchemaMap;
};

struct IndexData {
  std::string SiteName;
  std::string AuthorName;
  std::string Description;
  std::string Canonical;
  std::string Schema;
  std::vector<ArticleMeta> Articles;
  std::string InjectHeader;
  std::string InjectFooter;
  std::string Style;
};

// Goes through the text once, byte by byte, so an ampersand it writes is not escaped again, while
// one already in the input is: &lt; comes out as &amp;lt;. The title in dataB, Tom's "Q&A",
// becomes Tom&#39;s &#34;Q&amp;A&#34;.
inline std::string escapeHtml(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The types and a function map shaped like the tool's. Only the two styles
// the examples use have their own markup here.
inline std::shared_ptr<const Env> makeEnv() {
  auto env = std::make_shared<Env>();
  TypeRegistry& t = env->types;
  const Type* image =
      t.record<Image>("Image").field<&Image::ImageURL>("ImageURL").field<&Image::Title>("Title").type();
  const Type* meta = t.record<ArticleMeta>("ArticleMeta")
                         .field<&ArticleMeta::Slug>("Slug")
                         .field<&ArticleMeta::Title>("Title")
                         .field<&ArticleMeta::Keyword>("Keyword")
                         .field<&ArticleMeta::ImageURL>("ImageURL")
                         .field<&ArticleMeta::ImageTitle>("ImageTitle")
                         .type();
  // Every member is listed by hand, and the string is the name given to the registry. A member
  // added to the struct needs a line here as well.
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
      .field<&ArticleData::SchemaMap>("SchemaMap");
  t.record<IndexData>("IndexData")
      .field<&IndexData::SiteName>("SiteName")
      .field<&IndexData::AuthorName>("AuthorName")
      .field<&IndexData::Description>("Description")
      .field<&IndexData::Canonical>("Canonical")
      .field<&IndexData::Schema>("Schema")
      .field<&IndexData::Articles>("Articles")
      .field<&IndexData::InjectHeader>("InjectHeader")
      .field<&IndexData::InjectFooter>("InjectFooter")
      .field<&IndexData::Style>("Style");

  const Type* images = t.listOf(image);
  const Type* metas = t.listOf(meta);
  FuncMap& f = env->funcs;
  auto text = [](std::string s) { return Value::ownedText(std::move(s)); };
  f.add("safe", {Param::text()}, [](std::span<const Value> a, Value* r) {
    *r = a[0];
    return Status();
  });
  f.add("htmlEscape", {Param::text()}, [text](std::span<const Value> a, Value* r) {
    *r = text(escapeHtml(a[0].asText()));
    return Status();
  });
  // The second argument picks the markup: exactly "cyberpunk" wraps the block in a div, and any
  // other style returns it as it came. The block isn't escaped in either case, so markup inside it
  // is kept.
  f.add("renderParagraph", {Param::text(), Param::text()},
        [text](std::span<const Value> a, Value* r) {
          if (a[1].asText() == "cyberpunk") {
            *r = text("<div class=\"mb-6 opacity-90 leading-relaxed\">" +
                      std::string(a[0].asText()) + "</div>");
          } else {
            *r = a[0];
          }
          return Status();
        });
  f.add("renderImageWithCaption", {Param::record(image), Param::text()},
        [text](std::span<const Value> a, Value* r) {
          // The cast is only right because the first parameter is declared as a record of type
          // `image`; the two must change together.
          const auto* img = static_cast<const Image*>(a[0].pointer());
          // Both values go inside double-quoted attributes, so quotes must be escaped too; the
          // escaped title then serves as the caption as well.
          std::string url = escapeHtml(img->ImageURL), alt = escapeHtml(img->Title);
          *r = text("<figure class=\"my-4\"><img src=\"" + url + "\" alt=\"" + alt +
                    "\" class=\"w-full rounded-xl shadow-sm\"><figcaption class=\"text-sm "
                    "text-gray-500 mt-2\">" +
                    alt + "</figcaption></figure>");
          return Status();
        });
  auto from = [](std::span<const Value> a, Value* r) {
    int64_t start = a[1].asInt();
    // Has to come before the conversion to size_t: -1 would turn into a huge number, be cut down
    // to the list's size and give an empty list instead of an error.
    if (start < 0) return Status::Error("negative start " + std::to_string(start));
    // A start past the end is cut to the size: with three items, start 1 gives the last two, and
    // start 5 becomes 3, an empty slice.
    size_t s = std::min<size_t>(start, a[0].size());
    *r = a[0].slice(s, a[0].size());
    return Status();
  };
  auto first = [](std::span<const Value> a, Value* r) {
    int64_t limit = a[1].asInt();
    if (limit < 0) return Status::Error("negative limit " + std::to_string(limit));
    *r = a[0].slice(0, std::min<size_t>(limit, a[0].size()));
    return Status();
  };
  // The two lambdas touch the list only through size and slice, so each serves both element types;
  // a parameter is declared with one list type, hence the separate names.
  f.add("slice", {Param::list(images), Param::integer()}, from);
  f.add("sliceArticles", {Param::list(metas), Param::integer()}, from);
  f.add("truncateImages", {Param::list(images), Param::integer()}, first);
  f.add("truncateArticles", {Param::list(metas), Param::integer()}, first);
  f.add("add", {Param::integer(), Param::integer()}, [](std::span<const Value> a, Value* r) {
    *r = Value::integer(a[0].asInt() + a[1].asInt());
    return Status();
  });
  // A function of a float, for literals given where a float is expected.
  f.add("half", {Param::floating()}, [](std::span<const Value> a, Value* r) {
    *r = Value::floating(a[0].asFloat() / 2);
    return Status();
  });
  // A text function written as appending: `s` n times; a negative count
  // fails after appending a first copy, which must not stay in the output.
  f.addAppending("repeat", {Param::text(), Param::integer()},
                 [](std::span<const Value> a, std::string* out) {
                   out->append(a[0].asText());
                   if (a[1].asInt() < 0) return Status::Error("negative count");
                   // Starts at 1 because the first copy is already in the output: "ab" with 3 runs
                   // the loop for i = 1 and 2 and gives ababab.
                   for (int64_t i = 1; i < a[1].asInt(); ++i) out->append(a[0].asText());
                   return Status();
                 });
  return env;
}

inline ArticleData dataA() {
  ArticleData a;
  a.Title = "Blue Kitchen Ideas";
  a.Description = "Ideas for a blue kitchen.";
  a.Canonical = "https://cdn.example/b1/blue-kitchen.html";
  a.SiteName = "Home & Garden";
  a.AuthorName = "Ann";
  a.Date = "Jan 02, 2024";
  a.CreatedAt = "2024-01-02 10:00:00";
  a.AIBlocks = {"<p>Hi</p>"};
  a.Images = {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}};
  a.RelatedArticles = {{"s1", "T1", "K1"}, {"s2", "T2", "K2"}};
  a.HasAIBlocks = true;
  a.HasRelated = true;
  a.MainImage = a.Images[0];
  a.AdditionalImages = {a.Images[1], a.Images[2]};
  return a;
}

// The title carries an apostrophe, double quotes and an ampersand, which escapeHtml replaces.
// Images, RelatedArticles and MainImage keep their defaults, so templates meet empty lists and an
// absent image.
inline ArticleData dataB() {
  ArticleData b;
  b.Title = "Tom's \"Q&A\"";
  b.SiteName = "Site";
  b.AIBlocks = {""};
  return b;
}

inline IndexData dataI() {
  IndexData i;
  i.SiteName = "Home & Garden";
  i.Articles = {{"s1", "T1", "K1"}, {"s2", "T2", "K2"}, {"s3", "T3", "K3"}};
  return i;
}

}  // namespace bp::tmpl::testing

#endif  // BUCKETPRESS_TESTS_LIB_TMPL_TEST_RECORDS_H_
