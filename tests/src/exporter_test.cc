// Copyright 2026 The bucketpress Authors.
//
// Tests of the site exporter's parts: the texts derived from an article, the
// page record, page paths, the output file writer, both sitemap writers,
// exporter setup and the related-article window.

#include "src/exporter.h"

#include "src/project.h"

#include "lib/base/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/testutil.h"

namespace bp {
namespace {

using testing::TempDir;

// A project root in a temporary folder for the duration of a test.
class ExporterTest : public ::testing::Test {
 protected:
  // Relative folders such as "out", "templates" and "inj" are resolved against the project root,
  // so it has to point to the temporary folder before an exporter is made. It is reset afterwards
  // so that no later test resolves paths in a folder that is gone.
  void SetUp() override { setProjectRoot(root_.path()); }
  void TearDown() override { setProjectRoot(""); }

  // NewExporter for bucket "pics", folder "site", author "Jane", with its
  // console output kept in `out_`.
  std::unique_ptr<Exporter> makeExporter(Config config = Config(), std::string bucket = "pics",
                                         std::string author = "Jane") {
    // The export folder is a default that a test may override, while the storage endpoint is
    // always replaced, so the addresses in all expectations begin the same way.
    if (config.ExportFolder.empty()) config.ExportFolder = "out";
    config.StorageEndpoint = "https://s.example";
    ::testing::internal::CaptureStdout();
    // Making the exporter already loads the templates and may print a warning, so it happens
    // inside the capture. A second call replaces the text kept from the first.
    auto e = NewExporter(config, std::move(bucket), "site", std::move(author));
    out_ = ::testing::internal::GetCapturedStdout();
    return e;
  }

  // Names in `dir` (hidden ones included), sorted.
  static std::vector<std::string> listNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir root_;
  std::string out_;
};

Article makeArticle(std::string slug, std::string keyword, std::string aiTitle, std::string content,
                    std::vector<Image> images = {}) {
  Article a;
  a.Slug = std::move(slug);
  a.Keyword = std::move(keyword);
  a.AITitle = std::move(aiTitle);
  a.AIContent = std::move(content);
  a.Images = std::move(images);
  // One fixed time for all articles keeps the date texts predictable: this one shows as "Mar 05,
  // 2024" on a page.
  a.CreatedAt = "2024-03-05T14:30:00Z";
  return a;
}

// ---- Derivations ------------------------------------------------------------

TEST(ArticleTextTest, TitleDescriptionAndMeta) {
  const std::string p160(160, 'x');
  // 159 ASCII bytes and a two-byte character: 161 bytes, the cut at 160
  // would split the character.
  const std::string multi = std::string(159, 'y') + "\xC3\xA9";
  // The title falls back to the title-cased keyword only when the given title is empty, so two
  // blanks stay a title and give "about", four blanks, "on" in the description. The description
  // comes from the first paragraph, trimmed, even when that paragraph sits in an unclosed element.
  // The case of 161 bytes drops its last character whole and keeps 159.
  const struct {
    Article article;
    std::string title, keyword, description;
  } cases[] = {
      {makeArticle("s", "blue  kitchen ideas", "", "<p>Hello <b>world</b></p>"),
       "Blue Kitchen Ideas", "Blue Kitchen Ideas", "Hello world"},
      {makeArticle("s", "kw", "  ", "<p> </p>"), "  ", "Kw",
       "Read about    on Jane Ideas."},  // a title of spaces is kept
      {makeArticle("s", "kw", "Given", "<h2>No paragraph</h2>"), "Given", "Kw",
       "Read about Given on Jane Ideas."},
      {makeArticle("s", "kw", "", ""), "Kw", "Kw", "Read about Kw on Jane Ideas."},
      {makeArticle("s", "kw", "T", "<p>" + p160 + "</p>"), "T", "Kw", p160},
      {makeArticle("s", "kw", "T", "<p>" + p160 + "z</p>"), "T", "Kw", p160 + "..."},
      {makeArticle("s", "kw", "T", "<p>" + multi + "</p>"), "T", "Kw",
       std::string(159, 'y') + "..."},
      {makeArticle("s", "éclair", "", "<div><p>\n first </p><p>second</p>"), "Éclair", "Éclair",
       "first"},
  };
  // An entry made again in the storage of another (as the window recycles
  // them) holds nothing of it: here, an earlier entry with an image.
  ArticleMeta reused{"earlier-slug", "Earlier Title", "Earlier Keyword", "u0", "t0"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.article.AIContent);
    EXPECT_EQ(articleTitle(c.article), c.title);
    ArticleMeta meta = articleMeta(c.article);
    EXPECT_EQ(meta, (ArticleMeta{"s", c.title, c.keyword}));
    // The same entry passes through all the cases in turn, so anything left over from the case
    // before would make it differ from the freshly made one.
    assignArticleMeta(c.article, &reused);
    EXPECT_EQ(reused, meta);
    EXPECT_EQ(articleDescription(c.article, c.title, "Jane Ideas"), c.description);
  }
  // The entry carries the first image, for thumbnails in link lists.
  EXPECT_EQ(articleMeta(makeArticle("s", "kw", "T", "", {{"u1", "t1"}, {"u2", "t2"}})),
            (ArticleMeta{"s", "T", "Kw", "u1", "t1"}));
}

// Values are escaped one by one as they go into a fixed text, so the quotes and braces of the JSON
// frame stay as they are while those inside a value get a backslash. An empty image address still
// gives an "image" member.
TEST(ArticleTextTest, SchemaEscapesOnlyTheInsertedValues) {
  EXPECT_EQ(articleSchemaJSON("Say \"hi\"\\\n", "", "2024-03-05 10:00:00", "Jo\tAnn"),
            R"({"@context":"https://schema.org","@type":"Article","headline":"Say \"hi\"\\\n",)"
            R"("image":"","datePublished":"2024-03-05 10:00:00",)"
            R"("author":{"@type":"Person","name":"Jo\tAnn"}})");
  // Markup cannot end the script element the data is placed in.
  EXPECT_EQ(
      articleSchemaJSON("</script>", "u", "d", "a"),
      R"({"@context":"https://schema.org","@type":"Article","headline":"\u003c/script\u003e",)"
      R"("image":"u","datePublished":"d","author":{"@type":"Person","name":"a"}})");
}

TEST(ArticleTextTest, PagePathStaysInsideTheSiteFolder) {
  // The ending is added before the path is cleaned, so a slug of ".." is the odd file name
  // "...html" and not the parent folder. For "a/../b" the dots form a whole path element and
  // cancel "a". What counts is where the path ends up: "a/../b" is accepted and "a/../../x" is
  // not, and an absolute slug is refused outright.
  const struct {
    const char* slug;
    std::optional<std::string> path;
  } cases[] = {
      {"blue-kitchen", "/s/f/blue-kitchen.html"},
      {"a/../b", "/s/f/b.html"},
      {"sub/page", "/s/f/sub/page.html"},
      {"..", "/s/f/...html"},
      {"a/..", "/s/f/a/...html"},
      {"", "/s/f/.html"},
      {"a b&c", "/s/f/a b&c.html"},
      {"../f2/x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"../..", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pagePath("/s/f", c.slug), c.path) << c.slug;
  }
  // Folders that are not clean themselves, or the root, or none.
  const struct {
    const char* folder;
    const char* path;
  } folders[] = {
      {"", "p.html"},     {"/", "/p.html"},       {".", "p.html"},
      {"s/", "s/p.html"}, {"s//f", "s/f/p.html"}, {"s/./f", "s/f/p.html"},
  };
  for (const auto& f : folders) EXPECT_EQ(pagePath(f.folder, "p"), f.path) << f.folder;
  // The address is plain joining without any encoding, so blanks and "&" reach the canonical link
  // unchanged, and a writer that needs them escaped does it itself.
  EXPECT_EQ(pageAddress("https://s.example/pics", "a b&c"), "https://s.example/pics/a b&c.html");
}

// ---- Setup ------------------------------------------------------------------

TEST_F(ExporterTest, AddressesAndNames) {
  // The base address drops slashes at the end of the bucket, but the script addresses are built
  // from the bucket as written. For "pics//" that gives "/pics" in one and "/pics///ars.js" in the
  // other. An empty author leaves a site name that begins with a blank.
  const struct {
    std::string bucket, author, baseURL, siteName, firstScript;
  } cases[] = {
      {"pics", "Jane", "https://s.example/pics", "Jane Ideas",
       "<script src=\"https://s.example/pics/ars.js\"></script>"},
      {"pics//", "Jane", "https://s.example/pics", "Jane Ideas",
       "<script src=\"https://s.example/pics///ars.js\"></script>"},
      {"", "", "https://s.example", " Ideas",
       "<script src=\"https://s.example//ars.js\"></script>"},
  };
  for (const auto& c : cases) {
    auto e = makeExporter(Config(), c.bucket, c.author);
    EXPECT_EQ(e->baseURL(), c.baseURL) << c.bucket;
    EXPECT_EQ(e->siteName(), c.siteName);
    const std::string header = e->generateHeaderInjection();
    // The header is three script elements joined by line breaks with none at the end, so the text
    // up to the first break is the element for ars.js.
    EXPECT_EQ(header.substr(0, header.find('\n')), c.firstScript);
  }
  auto e = makeExporter();
  EXPECT_EQ(e->generateHeaderInjection(),
            "<script src=\"https://s.example/pics/ars.js\"></script>\n"
            "<script src=\"https://s.example/pics/head1.js\"></script>\n"
            "<script src=\"https://s.example/pics/head2.js\"></script>");
  EXPECT_EQ(e->exportPath(), root_.file("out/site"));
  // The site folder exists as soon as the exporter is made, before anything is exported, and
  // several tests below put files into it right away.
  EXPECT_TRUE(std::filesystem::is_directory(e->exportPath()));
}

// A missing template folder does not stop the exporter from being made. It warns once, reports
// that it has no engine, and from then on returns an error from each render, with the name of the
// template asked for.
TEST_F(ExporterTest, WithoutTemplatesEveryRenderFailsWithTheTemplateName) {
  auto e = makeExporter();
  EXPECT_FALSE(e->hasEngine());
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the text and leaves the parser's own message open.
  EXPECT_EQ(out_.rfind("Warning: template engine error: error parsing templates: ", 0), 0u) << out_;
  Result<std::string> page = e->render("modern.gohtml", ArticleData());
  EXPECT_EQ(page.status().message(),
            "error rendering template modern.gohtml: no template set loaded");
  page = e->render("index.gohtml", IndexData());
  EXPECT_EQ(page.status().message(),
            "error rendering template index.gohtml: no template set loaded");
}

// Snippets are keyed by file name without ending, and a file with an unknown name, like other.php,
// is left out. An empty file still gets an entry, blanks and line endings are not trimmed, and a
// missing folder gives an empty map.
TEST_F(ExporterTest, SnippetsAreTakenByteForByte) {
  testing::writeFile(root_.file("inj/footer.php"), " <footer>\r\n");
  testing::writeFile(root_.file("inj/adsinarticle.php"), "");
  testing::writeFile(root_.file("inj/other.php"), "x");
  auto files = loadInjectFiles("inj");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"footer", " <footer>\r\n"},
                                                       {"adsinarticle", ""}}));
  EXPECT_TRUE(loadInjectFiles("missing").empty());
}

// A mapping's folder may lead out of the export folder, which a slug may not do with its site
// folder: "out" joined with "../sibling" becomes "sibling" beside it, and the export writes there
// without a warning.
TEST_F(ExporterTest, MappingFolderIsJoinedToTheExportFolderAsWritten) {
  Config config;
  config.ExportFolder = "out";
  config.StorageEndpoint = "https://s.example";
  // The templates have to be in place before the exporter is made, since that is when the set is
  // loaded.
  testing::writeFile(root_.file("templates/modern.gohtml"), "{{.Title}}");
  testing::writeFile(root_.file("templates/index.gohtml"), "index");
  // A sibling of the export folder is a layout of the operator's choosing.
  ::testing::internal::CaptureStdout();
  auto e = NewExporter(config, "b", "../sibling", "A");
  e->Run({makeArticle("a1", "k", "", "<p>c</p>")});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Warning:"), std::string::npos) << out;
  EXPECT_EQ(e->exportPath(), root_.file("sibling"));
  EXPECT_TRUE(testing::exists(root_.file("sibling/a1.html")));
  EXPECT_TRUE(testing::exists(root_.file("sibling/robots.txt")));
  EXPECT_EQ(e->tally().pagesWritten, 1);
  EXPECT_EQ(e->tally().failures(), 0);
}

// ---- Page record --------------------------------------------------------------

TEST_F(ExporterTest, PageRecordForStyleAndFallbackTemplates) {
  Config config;
  config.Template = "";  // means modern
  auto e = makeExporter(config);
  const std::vector<Image> images = {{"u1", "t1"}, {"u2", "t2"}, {"u3", "t3"}};
  Article a = makeArticle("blue", "blue kitchen", "", "<p>Body</p>", images);
  // The context holds what all pages of an export share, among it the chosen style and whether its
  // file exists. It is a snapshot, so the test needs a new one to see a file added later.
  PageContext ctx = e->pageContext();
  EXPECT_EQ(ctx.templateName, "modern");
  std::vector<ArticleMeta> related = {{"blue", "Blue Kitchen", "Blue Kitchen"}};

  // No templates/modern.gohtml: the fallback, with the content whole.
  PageJob job = e->buildPage(a, "Blue Kitchen", related, ctx);
  // The style name from the configuration stays "modern" in the context, and only the page job
  // names the template that will really be used.
  EXPECT_EQ(job.templateName, "article.gohtml");
  EXPECT_EQ(job.data.ContentBody, "<p>Body</p>");

  // The style's file is looked for when the context is made, once per export.
  testing::writeFile(root_.file("templates/modern.gohtml"), "");
  // The file exists now, but the old context still says otherwise, so the page keeps the fallback.
  job = e->buildPage(a, "Blue Kitchen", related, ctx);
  EXPECT_EQ(job.templateName, "article.gohtml");
  ctx = e->pageContext();
  job = e->buildPage(a, "Blue Kitchen", related, ctx);
  EXPECT_EQ(job.templateName, "modern.gohtml");
  const ArticleData& d = job.data;
  // A style template gets the content as blocks and no whole body, and the fallback above gets the
  // body, so the content is not shown twice.
  EXPECT_EQ(d.ContentBody, "");
  EXPECT_EQ(d.Title, "Blue Kitchen");
  EXPECT_EQ(d.Description, "Body");
  EXPECT_EQ(d.Canonical, "https://s.example/pics/blue.html");
  // The schema takes the address of the first image and the creation time unchanged, while the
  // visible date is formatted separately from the same time.
  EXPECT_EQ(d.Schema, articleSchemaJSON("Blue Kitchen", "u1", a.CreatedAt, "Jane"));
  EXPECT_EQ(d.SiteName, "Jane Ideas");
  EXPECT_EQ(d.AuthorName, "Jane");
  EXPECT_EQ(d.Date, "Mar 05, 2024");
  EXPECT_EQ(d.CreatedAt, "2024-03-05T14:30:00Z");
  EXPECT_EQ(d.AIBlocks, std::vector<std::string>{"<p>Body</p>"});
  EXPECT_EQ(d.Images, images);
  EXPECT_EQ(d.RelatedArticles, related);
  EXPECT_TRUE(d.HasAIBlocks);
  EXPECT_TRUE(d.HasRelated);
  EXPECT_EQ(d.MainImage, images[0]);
  // The first image is taken out of this list because it is already the main image, while the full
  // list above keeps all three.
  EXPECT_EQ(d.AdditionalImages, std::vector<Image>(images.begin() + 1, images.end()));
  EXPECT_EQ(d.InjectHeader, e->generateHeaderInjection());
  // The same header text is available under two field names, so a template can use either of them.
  EXPECT_EQ(d.HeaderInject, d.InjectHeader);
  EXPECT_EQ(d.InjectFooter, "");
  EXPECT_EQ(d.InjectAds, "");
  EXPECT_TRUE(d.SchemaMap.empty());

  // One image: a main image and no additional ones; none: neither.
  a.Images = {images[0]};
  // The title is an argument and not taken from the article again, and an empty related list turns
  // HasRelated off, so a template can leave out the whole section.
  job = e->buildPage(a, "T", {}, ctx);
  EXPECT_EQ(job.data.MainImage, images[0]);
  EXPECT_TRUE(job.data.AdditionalImages.empty());
  EXPECT_FALSE(job.data.HasRelated);
  a.Images.clear();
  job = e->buildPage(a, "T", {}, ctx);
  // Without images the main image is absent rather than an empty record, which lets a template
  // test for it, while the schema still has its "image" member with an empty value.
  EXPECT_FALSE(job.data.MainImage.has_value());
  EXPECT_NE(job.data.Schema.find(R"("image":"",)"), std::string::npos);
}

TEST_F(ExporterTest, LinkListsCarryThumbnailsAndTheIndexItsStyle) {
  // The brackets and the bar make empty values visible: an article without images must come out as
  // "[|]", with no thumbnail left over from the entry before it.
  const char* kList = "{{range .RelatedArticles}}{{.Slug}}=[{{.ImageURL}}|{{.ImageTitle}}] {{end}}";
  testing::writeFile(root_.file("templates/modern.gohtml"), kList);
  testing::writeFile(root_.file("templates/bento.gohtml"), kList);
  testing::writeFile(root_.file("templates/index.gohtml"),
                     "{{.Style}}:{{range .Articles}} {{.Slug}}=[{{.ImageURL}}|{{.ImageTitle}}]{{end}}");
  const std::vector<Article> articles = {
      makeArticle("pic", "k", "", "<p>c</p>", {{"u1", "t1"}, {"u2", "t2"}}),
      makeArticle("none", "k", "", "<p>c</p>")};
  // An empty setting means the modern style, and the index must show that resolved name and not
  // the empty text from the configuration.
  const struct {
    std::string configured, style;
  } cases[] = {{"", "modern"}, {"bento", "bento"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    Config config;
    config.Template = c.configured;
    auto e = makeExporter(config);
    ::testing::internal::CaptureStdout();
    e->Run(articles);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::readFile(e->exportPath() + "/index.html"),
              c.style + ": pic=[u1|t1] none=[|]");
    // The page of the second article is read because its window holds both, one with and one
    // without an image. The blank at the end comes from the template, which writes one after each
    // entry.
    EXPECT_EQ(testing::readFile(e->exportPath() + "/none.html"), "pic=[u1|t1] none=[|] ");
  }
}

// ---- Output files -------------------------------------------------------------

TEST_F(ExporterTest, WriteFileBufferedWritesWholeFilesOrReportsWhy) {
  const std::string dir = root_.file("w");
  // A directory with the name of a page makes opening that file fail, for a different reason than
  // a missing parent folder does.
  std::filesystem::create_directories(dir + "/folder.html");
  // Larger than the write buffer, written more than once.
  const std::string big(3 * kWriteBufferSize + 17, 'b');
  // New files get their permissions through the process mask, so it is fixed here and restored
  // afterwards. Otherwise the mode checked below would depend on who runs the test.
  const mode_t oldMask = ::umask(022);
  ::testing::internal::CaptureStdout();
  writeFileBuffered(dir + "/big.html", big);
  writeFileBuffered(dir + "/big.html", "small");  // replaces the earlier file
  writeFileBuffered(dir + "/missing/x.html", "x");
  writeFileBuffered(dir + "/folder.html", "x");
  std::string out = ::testing::internal::GetCapturedStdout();
  ::umask(oldMask);
  // Both failures are reported on the console and nothing else happens: the two successful writes
  // print nothing, and the function returns no error to the caller.
  EXPECT_EQ(out, "Warning: could not create file " + dir + "/missing/x.html: open " + dir +
                     "/missing/x.html: no such file or directory\n"
                     "Warning: could not create file " +
                     dir + "/folder.html: open " + dir + "/folder.html: is a directory\n");
  EXPECT_EQ(testing::readFile(dir + "/big.html"), "small");
  struct stat st;
  ASSERT_EQ(::stat((dir + "/big.html").c_str(), &st), 0);
  // This is the usual 0666 for new files less the 022 of the mask, so others may read the page, as
  // a web server may need to.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // No temporary file is left behind.
  EXPECT_EQ(listNames(dir), (std::vector<std::string>{"big.html", "folder.html"}));

  // The writer is a temporary that is destroyed at the end of this statement, so it is gone before
  // the next line opens the same path. The new writer must start with an empty file.
  FileWriter::create(dir + "/big2.html").value()->write(big);  // dropped, never committed
  auto w = FileWriter::create(dir + "/big2.html");
  // The pointer is used right below, so the test has to stop if the file could not be created.
  ASSERT_TRUE(w.ok());
  (*w)->write("a");
  (*w)->write(big);
  (*w)->write("z");
  ASSERT_TRUE((*w)->commit().ok());
  // A one-byte write before and after the large one shows that the order is kept when small pieces
  // and pieces larger than the buffer are mixed.
  EXPECT_EQ(testing::readFile(dir + "/big2.html"), "a" + big + "z");
  EXPECT_EQ(listNames(dir), (std::vector<std::string>{"big.html", "big2.html", "folder.html"}));
}

// Each sitemap starts with these two lines, and the closing tag has no line break after it. The
// test of the parts relies on both when it counts line breaks and cuts out the entries.
constexpr std::string_view kSitemapHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";

TEST_F(ExporterTest, BothSitemapWritersGiveTheSameBytes) {
  Config config;
  // Sitemaps are off by default, and without this setting initSitemap returns null.
  config.Export.GenerateSitemap = true;
  auto e = makeExporter(config);
  const std::string sitemap = e->exportPath() + "/sitemap.xml";
  // Markup characters and both kinds of quotes are escaped, quotes in their numeric form, while a
  // blank stays as it is. With no entries the result is still a complete file with head and
  // closing tag.
  const struct {
    std::vector<std::string> entries;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{"https://s.example/pics/a.html"},
       "  <url><loc>https://s.example/pics/a.html</loc></url>\n"},
      {{"https://s.example/pics/a&b.html", "https://s.example/pics/a b.html",
        "https://s.example/pics/<'\">.html"},
       "  <url><loc>https://s.example/pics/a&amp;b.html</loc></url>\n"
       "  <url><loc>https://s.example/pics/a b.html</loc></url>\n"
       "  <url><loc>https://s.example/pics/&lt;&#39;&#34;&gt;.html</loc></url>\n"},
  };
  for (const auto& c : cases) {
    const std::string expected = std::string(kSitemapHead) + c.body + "</urlset>";
    std::unique_ptr<SitemapWriter> w = e->initSitemap();
    ASSERT_NE(w, nullptr);
    // The streaming writer takes plain addresses and escapes them itself. Ownership passes to
    // finalizeSitemap, which closes the file, so it can be read only after that call.
    for (const auto& entry : c.entries) w->addEntry(entry);
    e->finalizeSitemap(std::move(w));
    EXPECT_EQ(testing::readFile(sitemap), expected) << "streaming, " << c.entries.size();

    std::vector<std::string> lines(c.entries.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // The one-shot writer expects finished lines, escaped and with indentation and line break,
      // so workers can prepare them ahead. Passing it plain addresses would put them into the file
      // without any markup.
      SitemapWriter::appendEntryLine(c.entries[i], &lines[i]);
    }
    e->writeSitemap(lines);
    EXPECT_EQ(testing::readFile(sitemap), expected) << "one-shot, " << c.entries.size();
  }
  // A null writer is what initSitemap returns when sitemaps are off or the file cannot be opened,
  // so callers can pass its result on without a check.
  e->finalizeSitemap(nullptr);  // accepted
}

TEST_F(ExporterTest, SitemapDisabledOrUncreatable) {
  auto e = makeExporter();  // generate_sitemap absent: false
  // The null result stands for "switched off" and prints nothing. The same result further down
  // comes with a warning.
  EXPECT_EQ(e->initSitemap(), nullptr);
  EXPECT_FALSE(testing::exists(e->exportPath() + "/sitemap.xml"));

  Config config;
  config.Export.GenerateSitemap = true;
  e = makeExporter(config);
  // A directory takes the place of the sitemap, so opening it fails for both writers, and each of
  // them must print the same line once.
  std::filesystem::create_directories(e->exportPath() + "/sitemap.xml");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(e->initSitemap(), nullptr);
  e->writeSitemap({"x"});
  std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = "Warning: could not create sitemap: open " + e->exportPath() +
                           "/sitemap.xml: is a directory\n";
  EXPECT_EQ(out, line + line);
}

// Past either limit of one file the entries go into parts, each within both
// limits, in order, and sitemap.xml becomes their index.
TEST_F(ExporterTest, SitemapPartsKeepWithinBothLimits) {
  Config config;
  config.Export.GenerateSitemap = true;
  auto e = makeExporter(config);
  std::string line;
  SitemapWriter::appendEntryLine("https://s.example/pics/a1.html", &line);
  // This is the exact size of a file with two entries: the head, two lines and the closing tag. It
  // holds for all cases because the numbers go no higher than 7, so each address has the same
  // length as that of a1.
  const int64_t fileOfTwo =
      static_cast<int64_t>(kSitemapHead.size() + 2 * line.size() + std::string("</urlset>").size());
  // Reaching a limit exactly is allowed: three entries with a limit of three stay in one file, and
  // the fourth starts a second. The byte limit counts the closing tag too, so one byte less than
  // two entries need leaves room for only one per file, and three entries take three parts.
  const struct {
    SitemapLimits limits;
    int entries;
    size_t parts;  // 0: a single sitemap.xml
  } cases[] = {
      {{3, int64_t{1} << 30}, 3, 0},
      {{3, int64_t{1} << 30}, 4, 2},
      {{3, int64_t{1} << 30}, 7, 3},
      {{100, fileOfTwo}, 2, 0},
      {{100, fileOfTwo}, 5, 3},
      {{100, fileOfTwo - 1}, 3, 3},  // one entry a file
  };
  for (const auto& c : cases) {
    // The folder is emptied so that parts from an earlier case cannot be taken for parts of this
    // one, above all in the check that no further part exists.
    std::filesystem::remove_all(e->exportPath());
    std::filesystem::create_directories(e->exportPath());
    // The limits are set before the writer is made, so that it works with them from its first
    // entry.
    e->setSitemapLimits(c.limits);
    std::vector<std::string> addresses;
    std::unique_ptr<SitemapWriter> w = e->initSitemap();
    ASSERT_NE(w, nullptr);
    for (int i = 1; i <= c.entries; ++i) {
      addresses.push_back("https://s.example/pics/a" + std::to_string(i) + ".html");
      w->addEntry(addresses.back());
    }
    e->finalizeSitemap(std::move(w));
    const std::string sitemap = testing::readFile(e->exportPath() + "/sitemap.xml");
    std::vector<std::string> files;
    if (c.parts == 0) {
      files.push_back(sitemap);
    } else {
      std::string index =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
      for (size_t k = 1; k <= c.parts; ++k) {
        index += "  <sitemap><loc>https://s.example/pics/sitemap-" + std::to_string(k) +
                 ".xml</loc></sitemap>\n";
        files.push_back(
            testing::readFile(e->exportPath() + "/sitemap-" + std::to_string(k) + ".xml"));
      }
      EXPECT_EQ(sitemap, index + "</sitemapindex>") << c.entries;
    }
    // This is the number after the last part. For a case without parts it is sitemap-1.xml, so a
    // single sitemap must not leave a part behind.
    EXPECT_FALSE(testing::exists(e->exportPath() + "/sitemap-" + std::to_string(c.parts + 1) + ".xml"));
    std::string body;
    for (const std::string& file : files) {
      EXPECT_TRUE(file.starts_with(kSitemapHead) && file.ends_with("</urlset>")) << file;
      EXPECT_LE(static_cast<int64_t>(file.size()), c.limits.bytes);
      // Each entry takes one line and the head has two, so the line breaks less two are the number
      // of entries.
      EXPECT_LE(static_cast<size_t>(std::count(file.begin(), file.end(), '\n')) - 2,
                c.limits.entries);
      // The closing tag is nine characters long. Cutting off head and tag leaves only the entry
      // lines, and joined over all parts they must give each address once and in order.
      body += file.substr(kSitemapHead.size(), file.size() - kSitemapHead.size() - 9);
    }
    std::string want;
    for (const std::string& a : addresses) SitemapWriter::appendEntryLine(a, &want);
    EXPECT_EQ(body, want) << c.entries;
  }
}

TEST(ListingPages, NamesNoArticleHas) {
  // Only the numbers from 2 up to the page count can clash, so page-1 and page-4 are harmless for
  // three pages, as are other spellings like page-02 and the same name in a subfolder. If "page-"
  // is taken the stem becomes "list-", then "list-1-", "list-2-" and so on until one is free. In
  // the last case list-2, list-1-3 and list-2-2 rule out three of them, which leaves "list-3-".
  const struct {
    std::vector<std::string> slugs;
    int64_t pageCount;
    std::string stem;
  } cases[] = {
      {{"a", "b"}, 1, "page-"},
      {{"page-2"}, 1, "page-"},        // no page 2
      {{"page-2"}, 2, "list-"},
      {{"page-1", "page-4", "page-02", "page-2x", "x/page-2"}, 3, "page-"},
      {{"sub/../page-3"}, 3, "list-"},  // the same file as page-3
      {{"page-3", "list-2"}, 3, "list-1-"},
      {{"page-3", "list-2", "list-1-3", "list-2-2"}, 3, "list-3-"},
  };
  for (const auto& c : cases) {
    std::vector<Article> articles;
    for (const std::string& slug : c.slugs) {
      Article a;
      a.Slug = slug;
      articles.push_back(a);
    }
    EXPECT_EQ(listingStem(articles, c.pageCount), c.stem) << c.slugs.front();
  }
  // A listing page holds 20 articles, and there is at least one page even without articles, so the
  // count changes at 21 and not at 20.
  EXPECT_EQ(listingPageCount(0), 1);
  EXPECT_EQ(listingPageCount(20), 1);
  EXPECT_EQ(listingPageCount(21), 2);
  EXPECT_EQ(listingPageCount(60), 3);
}

// Without articles there is no index and no sitemap, even with sitemaps switched on, but
// robots.txt is written and names the sitemap address all the same. Only the script that exists in
// the inject folder is copied, and the other two are passed over without a warning.
TEST_F(ExporterTest, EmptyChunkWritesOnlyTheAssets) {
  testing::writeFile(root_.file("inj/ars.js"), "ars");
  Config config;
  config.InjectFolder = "inj";
  config.Export.GenerateSitemap = true;
  auto e = makeExporter(config);
  ::testing::internal::CaptureStdout();
  e->Run({});
  // The warning about missing templates was printed when the exporter was made and is in the
  // earlier capture, so the last line of the export is all that is left here.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Export completed for bucket: pics (site)\n");
  EXPECT_EQ(listNames(e->exportPath()), (std::vector<std::string>{"ars.js", "robots.txt"}));
  EXPECT_EQ(testing::readFile(e->exportPath() + "/robots.txt"),
            "User-agent: *\nAllow: /\nSitemap: https://s.example/pics/sitemap.xml\n");
}

// ---- Related articles -----------------------------------------------------------

std::vector<Article> numberedArticles(int n) {
  std::vector<Article> articles;
  for (int i = 1; i <= n; ++i) {
    // The number in the slug is the position in the chunk counted from 1, which lets the checks
    // below turn a related entry back into a position.
    articles.push_back(makeArticle("a" + std::to_string(i), "k", "", "<p>c</p>"));
  }
  return articles;
}

// Drops the leading letter and reads the rest as a number, so it works only for slugs in the form
// made above.
int number(const ArticleMeta& m) { return std::stoi(m.Slug.substr(1)); }

TEST_F(ExporterTest, RelatedWindowRules) {
  auto e = makeExporter();
  const std::vector<Article> articles = numberedArticles(250);
  std::vector<std::vector<ArticleMeta>> sequential;
  // Each call first adds the article to the window and then draws its list, so the calls have to
  // follow chunk order and a list can contain its own article.
  for (const Article& a : articles) sequential.push_back(e->recordArticle(articleMeta(a)));

  std::set<int> drawnFrom11;  // which of 1..11 article 11 can list, over draws
  for (int k = 1; k <= 250; ++k) {
    const auto& related = sequential[k - 1];
    SCOPED_TRACE(k);
    if (k <= 10) {
      ASSERT_EQ(related.size(), static_cast<size_t>(k));
      for (int i = 0; i < k; ++i) EXPECT_EQ(number(related[i]), i + 1);  // chunk order, itself last
      continue;
    }
    ASSERT_EQ(related.size(), 10u);
    std::set<int> distinct;
    for (const auto& m : related) {
      distinct.insert(number(m));
      // The window: the article itself and the 99 before it.
      EXPECT_GE(number(m), std::max(1, k - 99));
      EXPECT_LE(number(m), k);
    }
    EXPECT_EQ(distinct.size(), 10u);
  }
  // After 250 articles the window holds the last 100, which are a151 to a250. The list for the
  // index stops growing at 20 and is not affected when older articles leave the window.
  EXPECT_EQ(e->relatedBuffer().size(), 100u);
  EXPECT_EQ(number(e->relatedBuffer().front()), 151);
  ASSERT_EQ(e->firstArticles().size(), 20u);
  EXPECT_EQ(number(e->firstArticles().back()), 20);
  // The window of this exporter has already moved on, yet the functions that work on a whole chunk
  // give the same results, so they start from the articles passed in and not from that state.
  EXPECT_EQ(e->preComputeFirstArticles(articles), e->firstArticles());
  EXPECT_EQ(e->preComputeFirstArticles(numberedArticles(7)).size(), 7u);

  // The same draws give the same lists when computed for the whole chunk.
  EXPECT_EQ(e->preComputeRelated(articles), sequential);
  // And when planned a block at a time, as the parallel export plans while
  // its workers run.
  const Exporter::ChunkPlan whole = e->planChunk(articles);
  // The page files are planned for the whole chunk first, because a later slug can affect an
  // earlier page. The entries then follow in ascending blocks, since each window builds on the
  // articles before it.
  Exporter::ChunkPlan blockwise = e->planPageFiles(articles);
  for (size_t begin = 0; begin < articles.size(); begin += 32) {
    // With 250 articles and blocks of 32 the last block runs from 224 to 250, so its end has to be
    // capped at the size of the chunk.
    e->planEntries(articles, begin, std::min(articles.size(), begin + 32), &blockwise);
  }
  EXPECT_EQ(blockwise.metas, whole.metas);
  EXPECT_EQ(blockwise.related, whole.related);

  // Over many draws from a window of 11 every entry turns up, in random order.
  std::deque<ArticleMeta> window;
  for (int i = 0; i < 11; ++i) window.push_back(articleMeta(articles[i]));
  std::set<int> firsts;
  for (int draw = 0; draw < 200; ++draw) {
    // The seeds are the fixed numbers 0 to 199, so the outcome is the same in each run. A draw
    // leaves out just one of the 11 entries, and 200 draws are plenty for each of them to appear
    // in first place too.
    SplitMix64 rng(static_cast<uint64_t>(draw));
    auto related = drawRelated(window, &rng);
    for (const auto& m : related) drawnFrom11.insert(number(m));
    firsts.insert(number(related[0]));
  }
  EXPECT_EQ(drawnFrom11.size(), 11u);
  EXPECT_EQ(firsts.size(), 11u);
}

// With a fixed seed a page's list depends on its site, its slug and its
// window alone: the same on every run and in any order of drawing, another
// on another site. Over many articles each position of a full window is
// picked about equally often, in every place of the list.
TEST_F(ExporterTest, SeededRelatedDraws) {
  Config seeded;
  seeded.Export.RelatedSeed = 42;
  auto e = makeExporter(seeded);
  const std::vector<Article> articles = numberedArticles(150);
  const Exporter::ChunkPlan plan = e->planChunk(articles);
  // A second exporter for the same site must agree with the first, so the draws cannot depend on
  // an object's own state.
  EXPECT_EQ(makeExporter(seeded)->planChunk(articles).related, plan.related);
  // Another site draws otherwise; so does another seed.
  EXPECT_NE(makeExporter(seeded, "other")->planChunk(articles).related, plan.related);
  Config otherSeed;
  otherSeed.Export.RelatedSeed = 43;
  EXPECT_NE(makeExporter(otherSeed)->planChunk(articles).related, plan.related);
  // The articles from 100 on keep their picks when the chunk grows at its
  // end (their windows are the same), and article 150's when the chunk
  // starts one article later (its window is the same 100 articles).
  const std::vector<Article> longer = numberedArticles(170);
  const Exporter::ChunkPlan longerPlan = e->planChunk(longer);
  // Adding articles at the end leaves the picks of the first 150 as they were, because a window
  // looks only backwards.
  for (size_t i = 0; i < articles.size(); ++i) EXPECT_EQ(longerPlan.related[i], plan.related[i]);
  const std::vector<Article> shifted(articles.begin() + 1, articles.end());
  RelatedPicks last = e->planChunk(shifted).related.back();
  // The picks are stored as positions in the chunk and not as copies of the entries. Without its
  // first article the chunk has each article one position earlier, so one is added before the
  // comparison with the full chunk.
  for (uint32_t& at : last.at) ++at;  // positions in the shifted chunk
  EXPECT_EQ(last, plan.related.back());

  // Loose uniformity over a window of 100: 20,000 draws.
  constexpr size_t kWindow = 100, kDraws = 20000;
  std::vector<int> anywhere(kWindow), first(kWindow);
  const uint64_t site = relatedSiteSeed(7, "b", "f");
  for (size_t d = 0; d < kDraws; ++d) {
    // Each slug gives its own generator for the same site, just as the pages of a chunk do, so
    // this also checks that similar slugs lead to unrelated draws.
    SplitMix64 rng = relatedGenerator(site, "slug-" + std::to_string(d));
    std::array<size_t, kRelatedCount> positions;
    ASSERT_EQ(drawRelatedPositions(kWindow, &rng, &positions), kRelatedCount);
    std::set<size_t> distinct(positions.begin(), positions.end());
    ASSERT_EQ(distinct.size(), kRelatedCount);
    for (size_t p : positions) ++anywhere[p];
    ++first[positions[0]];
  }
  for (size_t p = 0; p < kWindow; ++p) {
    // Each draw picks 10 of 100 positions, so 20,000 draws hit a position 2,000 times on average
    // and put it first 200 times. The margins are about seven and nearly six standard deviations
    // wide, and since seed and slugs are fixed the result does not change from run to run.
    EXPECT_NEAR(anywhere[p], 2000, 300) << "position " << p;  // 2000 expected, sd about 42
    EXPECT_NEAR(first[p], 200, 80) << "position " << p;       // 200 expected, sd about 14
  }
}

// A chunk's plan marks every page whose file a later slug of the chunk
// names too, however each slug names it, so that a parallel export writes
// only the last one; a page outside the site folder is never marked.
TEST_F(ExporterTest, ChunkPlanMarksPageFilesALaterPageTakes) {
  auto e = makeExporter();
  // Names are compared after the ending is added and the path cleaned. The slug "a.html" therefore
  // means a.html.html and does not meet "a", and "dir/" means a file named .html inside dir. Of
  // three slugs for one file the first two are marked. In the fourth case "../out" and
  // "a/../../out" lead to the same place, but outside the site folder, so neither is marked.
  const struct {
    std::vector<std::string> slugs;
    std::vector<bool> superseded;
  } cases[] = {
      {{"a", "b", "a"}, {true, false, false}},
      {{"x/./dup", "a", "x/dup"}, {true, false, false}},  // cleaned, then plain
      {{"x/dup", "x//dup", "y/../x/dup"}, {true, true, false}},
      {{"../out", "out", "/out", "a/../../out"}, {false, false, false, false}},
      {{"", "./", "a/..", "."}, {true, false, false, false}},  // ".html" twice, "..html"
      {{"a.html", "a", "a.html.html"}, {false, false, false}},
      {{"dir/", "dir", "dir/."}, {false, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<Article> articles;
    for (const std::string& slug : c.slugs)
      articles.push_back(makeArticle(slug, "k", "", "<p>c</p>"));
    EXPECT_EQ(e->planChunk(articles).superseded, c.superseded) << c.slugs[0] << ", " << c.slugs[1];
    // Marked exactly where a later page path meets it; repeated exactly
    // where an earlier one does.
    std::vector<bool> repeated;
    // This function looks in the other direction and reports pages whose file an earlier slug has
    // already named. The null pointer stands for an output that is not wanted here.
    findRepeatedPageFiles(articles, nullptr, &repeated);
    for (size_t i = 0; i < c.slugs.size(); ++i) {
      const std::optional<std::string> path = pagePath(e->exportPath(), c.slugs[i]);
      bool later = false, earlier = false;
      for (size_t j = 0; j < c.slugs.size(); ++j) {
        // Refused paths are empty optionals, and two empty optionals compare equal. Without the
        // test for a value, two pages outside the site folder would count as meeting.
        const bool meets = j != i && path && path == pagePath(e->exportPath(), c.slugs[j]);
        (j > i ? later : earlier) |= meets;
      }
      // The plan is checked against a plain comparison of all pairs through pagePath, so the table
      // above and the function that names the files have to agree.
      EXPECT_EQ(later, c.superseded[i]) << c.slugs[i];
      EXPECT_EQ(earlier, repeated[i]) << c.slugs[i];
    }
  }
}

// The window counts articles and not slugs, so a repeated slug is not merged. The second list
// holds two equal entries, and the lists of ten above are distinct by position only.
TEST_F(ExporterTest, SameSlugTwiceIsTwoWindowEntries) {
  auto e = makeExporter();
  Article a = makeArticle("same", "k", "", "<p>c</p>");
  e->recordArticle(articleMeta(a));
  auto related = e->recordArticle(articleMeta(a));
  ASSERT_EQ(related.size(), 2u);
  EXPECT_EQ(related[0], related[1]);
}

}  // namespace
}  // namespace bp
