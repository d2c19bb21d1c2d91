// Copyright 2026 The bucketpress Authors.

#include "src/database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "src/project.h"
#include "tests/testutil.h"

namespace bp {
namespace {

TEST(DecodeImagesTest, Table) {
  const struct {
    const char* json;
    std::vector<Image> want;
  } cases[] = {
      {R"([{"image_url":"a.jpg","title":"A"},{"image_url":"b.jpg"}])", {{"a.jpg", "A"}, {"b.jpg", ""}}},
      {R"([{"IMAGE_URL":"a.jpg","Title":null,"extra":{"x":[1,true]}}])", {{"a.jpg", ""}}},
      {R"([{"title":"first","title":"second"}])", {{"", "second"}}},
      {R"([ ])", {}},
      {"null", {}},
      {R"([{"image_url":"é.jpg","title":"Café \u00e9"}])", {{"é.jpg", "Café é"}}},
      // Faults give an empty list.
      {R"({"image_url":"a.jpg"})", {}},
      {R"([{"image_url":"a.jpg","title":5}])", {}},
      {R"([{"image_url":"a.jpg"}, "x"])", {}},
      {R"([null])", {}},
      {R"([{"image_url":["a"]}])", {}},
      {R"([{"image_url":"a.jpg"}] trailing)", {}},
      {R"([{"image_url":"a.jpg")", {}},
      {"", {}},
      {"not json", {}},
  };
  // Decoded into one list from case to case, as the stream reuses its rows:
  // an image kept or taken back from an earlier list holds nothing of it.
  std::vector<Image> reused;
  for (const auto& c : cases) {
    EXPECT_EQ(decodeImages(c.json), c.want) << c.json;
    decodeImagesInto(c.json, &reused);
    EXPECT_EQ(reused, c.want) << c.json;
  }
}

// Every field a page is made of moves the digest, and so does a byte moved
// from one field to the next; the id does not.
TEST(ArticleDigestTest, EveryFieldCounts) {
  Article base;
  base.ID = 7;
  base.Keyword = "ab";
  base.Slug = "c";
  base.AITitle = "Title";
  base.AIContent = "<p>body</p>";
  base.CreatedAt = "2024-03-05T10:30:00Z";
  base.Images = {{"i.jpg", "t"}};
  const std::vector<std::pair<const char*, std::function<void(Article*)>>> changes = {
      {"keyword", [](Article* a) { a->Keyword = "ax"; }},
      {"a byte from keyword to slug", [](Article* a) { a->Keyword = "a";
         a->Slug = "bc"; }},
      {"slug", [](Article* a) { a->Slug = "d"; }},
      {"title", [](Article* a) { a->AITitle = ""; }},
      {"content", [](Article* a) { a->AIContent = "<p>bodY</p>"; }},
      {"date", [](Article* a) { a->CreatedAt = "2024-03-06T10:30:00Z"; }},
      {"image address", [](Article* a) { a->Images[0].ImageURL = "j.jpg"; }},
      {"image title", [](Article* a) { a->Images[0].Title = ""; }},
      {"one image more", [](Article* a) { a->Images.push_back({"", ""}); }},
      {"no image", [](Article* a) { a->Images.clear(); }},
  };
  std::string scratch;
  const uint64_t digest = articleDigest(base, &scratch);
  EXPECT_NE(digest, 0u);
  Article sameButID = base;
  sameButID.ID = 8;
  EXPECT_EQ(articleDigest(sameButID, &scratch), digest);
  std::set<uint64_t> seen = {digest};
  for (const auto& [name, change] : changes) {
    Article changed = base;
    change(&changed);
    EXPECT_TRUE(seen.insert(articleDigest(changed, &scratch)).second) << name;
  }
  // An article made otherwise has no digest; it is taken when asked for.
  EXPECT_EQ(base.Digest, 0u);
  EXPECT_EQ(digestOf(base, &scratch), digest);
}

TEST(NormalizeStoredTimeTest, Table) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"2024-03-05 10:30:00", "2024-03-05T10:30:00Z"},
      {"2024-03-05", "2024-03-05T00:00:00Z"},
      {"2024-03-05T10:30:00Z", "2024-03-05T10:30:00Z"},
      {"2024-03-05 10:30:00.250", "2024-03-05T10:30:00.25Z"},
      {"2024-03-05 10:30:00,5", "2024-03-05T10:30:00.5Z"},
      {"2024-03-05T10:30:00.123456789123Z", "2024-03-05T10:30:00.123456789Z"},
      {"2024-03-05 10:30:00.000", "2024-03-05T10:30:00Z"},
      {"2024-03-05 10:30:00+02:00", "2024-03-05T10:30:00+02:00"},
      {"2024-03-05T10:30:00-05:30", "2024-03-05T10:30:00-05:30"},
      {"2024-03-05T10:30:00+00:00", "2024-03-05T10:30:00Z"},
      {"2024-03-05 9:05", "2024-03-05T09:05:00Z"},
      {"2024-03-05T10:30", "2024-03-05T10:30:00Z"},
      {"2024-03-05 10:30:00.5 +0100 CET m=+0.000123", "2024-03-05T10:30:00.5+01:00"},
      {"2024-03-05 10:30:00 +0000 UTC", "2024-03-05T10:30:00Z"},
      // Unchanged: no form fits.
      {"2024-02-30", "2024-02-30"},
      {"2024-3-5", "2024-3-5"},
      {"yesterday", "yesterday"},
      {"", ""},
      {" 2024-03-05", " 2024-03-05"},
      {"2024-03-05 24:00:00", "2024-03-05 24:00:00"},
      {"2024-03-05T10:30:00ZZ", "2024-03-05T10:30:00ZZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeStoredTime(c.in), c.want) << c.in;
}

// A data folder under a temporary project root, and a helper that streams it.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { setProjectRoot(root_.path()); }
  void TearDown() override { setProjectRoot(""); }

  std::string dataFile(const std::string& name) { return root_.file("data/" + name); }

  struct Streamed {
    std::vector<Article> articles;
    Completion completion;
  };

  // With `recycle`, every article is read into one given back before: a
  // copy is kept and the article itself goes back for the next row.
  Streamed stream(int64_t batchSize, const std::string& folder = "data", bool recycle = false,
                  StreamShare* share = nullptr) {
    BoundedQueue<Article> out(static_cast<size_t>(std::max<int64_t>(batchSize, 1)));
    BoundedQueue<Completion> done(1);
    Recycler<Article> spares(2 * static_cast<size_t>(batchSize), 1);
    std::thread t([&] {
      streamArticles(folder, batchSize, out, done, recycle ? &spares : nullptr, share);
    });
    Streamed s;
    while (auto a = out.receive()) {
      s.articles.push_back(*a);
      if (recycle) spares.give(std::move(*a));
    }
    t.join();
    s.completion = done.receive().value_or(Status::Error("no completion value"));
    return s;
  }

  static std::vector<std::string> slugs(const Streamed& s) {
    std::vector<std::string> out;
    for (const auto& a : s.articles) out.push_back(a.Slug);
    return out;
  }

  testing::TempDir root_;
};

constexpr const char* kSchema =
    "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
    "ai_title TEXT, ai_content TEXT, created_at DATETIME, extra TEXT);";

std::string row(int id, const std::string& slug, const std::string& images = R"([{"image_url":"i.jpg","title":"t"}])",
                const std::string& content = "'<p>x</p>'") {
  return "INSERT INTO posts (id, keyword, slug, images, ai_title, ai_content, created_at) VALUES (" +
         std::to_string(id) + ", 'kw', '" + slug + "', '" + images + "', NULL, " + content +
         ", '2024-03-05 10:30:00');";
}

TEST_F(StreamTest, FilesInByteOrderRowsByIdAndFilter) {
  testing::makeDatabase(dataFile("b.db"), std::string(kSchema) + row(2, "b2") + row(1, "b1"));
  testing::makeDatabase(dataFile("A.sqlite"), std::string(kSchema) + row(1, "a1"));
  testing::makeDatabase(dataFile("c.DB"),
                        std::string(kSchema) + row(0, "zero") + row(-3, "neg") + row(5, "c5") +
                            row(6, "noimg", "") + row(7, "emptyimg", "[]") +
                            "INSERT INTO posts (id, keyword, slug, images, ai_title, ai_content, "
                            "created_at) VALUES (8, 'k', 'nullimg', NULL, NULL, '<p>x</p>', 'd');" +
                            row(9, "blank", "[ ]", "'   '") + row(10, "tabs", "null", "char(9)"));
  testing::makeDatabase(dataFile("old.db.bak"), std::string(kSchema) + row(1, "bak"));
  testing::makeDatabase(dataFile("d.db/inner.db"), std::string(kSchema) + row(1, "inner"));
  testing::writeFile(dataFile("notes.txt"), "not a database");

  Streamed s = stream(2);
  ASSERT_TRUE(s.completion.ok()) << s.completion.message();
  EXPECT_EQ(slugs(s), (std::vector<std::string>{"a1", "b1", "b2", "c5", "tabs"}));
  const Article& a = s.articles[0];
  EXPECT_EQ(a.ID, 1);
  EXPECT_EQ(a.Keyword, "kw");
  EXPECT_EQ(a.AITitle, "");
  EXPECT_EQ(a.AIContent, "<p>x</p>");
  EXPECT_EQ(a.CreatedAt, "2024-03-05T10:30:00Z");  // a DATETIME column
  EXPECT_EQ(a.Images, (std::vector<Image>{{"i.jpg", "t"}}));
  EXPECT_TRUE(s.articles.back().Images.empty());  // the text null decodes to no images
  std::string scratch;
  for (const Article& streamed : s.articles) {
    EXPECT_EQ(streamed.Digest, articleDigest(streamed, &scratch)) << streamed.Slug;
  }
}

// A share reads the rows of its runs, whatever file they are in, and passes
// over the others by id, blank and non-qualifying rows left out as a whole
// stream leaves them.
TEST_F(StreamTest, AShareReadsTheRowsOfItsRunsOnly) {
  std::string a = kSchema, b = kSchema;
  for (int id = 1; id <= 9; ++id) a += row(id * 2, "a" + std::to_string(id));
  a += row(3, "noimg", "[]") + row(5, "blank", "[1]", "'  '") + row(19, "nullimg", "");
  for (int id = 1; id <= 6; ++id) b += row(id, "b" + std::to_string(id));
  testing::makeDatabase(dataFile("a.db"), a);
  testing::makeDatabase(dataFile("b.db"), b);
  const std::vector<std::string> all = slugs(stream(2));
  ASSERT_EQ(all.size(), 15u);

  using Run = StreamShare::Run;
  const struct {
    const char* name;
    std::vector<Run> runs;  // in order
    bool countRest;
    int64_t batch;
  } cases[] = {
      {"first run only", {{0, 4}}, false, 2},
      {"one in each file", {{2, 5}, {11, 13}}, false, 2},
      {"across the files", {{7, 11}}, false, 3},
      {"last rows", {{12, 15}}, false, 2},
      {"past the end", {{14, 20}}, false, 4},
      {"nothing, counting all", {}, true, 2},
      {"a run, then counting", {{3, 4}}, true, 1},
      {"every row", {{0, 100}}, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamShare share;
    share.nextRun = [&](int64_t pos) {
      for (const Run& r : c.runs) {
        if (r.end > pos) return r;
      }
      return Run{};
    };
    share.countRest = c.countRest;
    Streamed s = stream(c.batch, "data", /*recycle=*/false, &share);
    ASSERT_TRUE(s.completion.ok()) << s.completion.message();
    std::vector<std::string> want;
    int64_t through = 0;
    for (const Run& r : c.runs) {
      for (int64_t p = r.begin; p < std::min<int64_t>(r.end, all.size()); ++p) {
        want.push_back(all[static_cast<size_t>(p)]);
      }
      through = std::min<int64_t>(r.end, all.size());
    }
    EXPECT_EQ(slugs(s), want);
    EXPECT_EQ(share.positions, c.countRest ? static_cast<int64_t>(all.size()) : through);
  }

  // An id that cannot be paged past ends the stream while it is passed over
  // too.
  testing::makeDatabase(dataFile("c.db"),
                        "CREATE TABLE posts (id, keyword, slug, images, ai_title, ai_content, "
                        "created_at); INSERT INTO posts VALUES ('7', 'k', 's', '[1]', NULL, 'c', 'd');");
  StreamShare counting;
  counting.nextRun = [](int64_t) { return Run{}; };
  counting.countRest = true;
  Streamed s = stream(2, "data", false, &counting);
  EXPECT_TRUE(s.articles.empty());
  EXPECT_EQ(s.completion.message(),
            "error reading rows: " + dataFile("c.db") +
                ": id 7 does not increase; the id column must hold integers");
}

TEST_F(StreamTest, ColumnConversions) {
  testing::makeDatabase(
      dataFile("x.db"),
      "CREATE TABLE posts (id INTEGER, keyword, slug, images, ai_title, ai_content, created_at TEXT);"
      "INSERT INTO posts VALUES ('4', 12, 1.5, '[{\"image_url\":1}]', 'Title', x'3c703e', "
      "'2024-03-05 10:30:00');");
  Streamed s = stream(10);
  ASSERT_TRUE(s.completion.ok()) << s.completion.message();
  ASSERT_EQ(s.articles.size(), 1u);
  const Article& a = s.articles[0];
  EXPECT_EQ(a.ID, 4);
  EXPECT_EQ(a.Keyword, "12");
  EXPECT_EQ(a.Slug, "1.5");
  EXPECT_TRUE(a.Images.empty());  // a bad images text never fails the stream
  EXPECT_EQ(a.AITitle, "Title");
  EXPECT_EQ(a.AIContent, "<p>");
  EXPECT_EQ(a.CreatedAt, "2024-03-05 10:30:00");  // a TEXT column keeps its text
}

// The slugs of the rows that the filter of the stream, written in SQL with
// TRIM, keeps, in id order.
std::vector<std::string> slugsKeptBySql(const std::string& dbPath) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT slug FROM posts WHERE images IS NOT NULL AND images != '' AND "
                     "images != '[]' AND ai_content IS NOT NULL AND TRIM(ai_content) != '' "
                     "ORDER BY id",
                     -1, &stmt, nullptr);
  std::vector<std::string> slugs;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    slugs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return slugs;
}

// Blank contents (spaces only) are left out as TRIM(ai_content) != '' would
// leave them: also in runs longer than a page, beside ids that are no
// integers, and in a UTF-16 file, where TRIM sees the texts converted.
TEST_F(StreamTest, BlankContentsLeftOutAsTheSqlFilterWould) {
  const std::string rows =
      "INSERT INTO posts VALUES (1, 'k', 'first', '[1]', NULL, '<p>x</p>', 'd');"
      // A run of blank contents longer than a page of 2 rows, in every form.
      "INSERT INTO posts VALUES (2, 'k', 'spaces', '[1]', NULL, '   ', 'd');"
      "INSERT INTO posts VALUES (3, 'k', 'empty', '[1]', NULL, '', 'd');"
      "INSERT INTO posts VALUES (4, 'k', 'blob', '[1]', NULL, x'2020', 'd');"
      "INSERT INTO posts VALUES (5, 'k', 'one space', '[1]', NULL, ' ', 'd');"
      "INSERT INTO posts VALUES (6, 'k', 'empty blob', '[1]', NULL, x'', 'd');"
      // Not blank: TRIM removes spaces only, and a number is text.
      "INSERT INTO posts VALUES (7, 'k', 'tab', '[1]', NULL, char(9), 'd');"
      "INSERT INTO posts VALUES (8, 'k', 'nul', '[1]', NULL, ' ' || char(0) || ' ', 'd');"
      "INSERT INTO posts VALUES (9, 'k', 'number', '[1]', NULL, 0, 'd');"
      "INSERT INTO posts VALUES (10, 'k', 'nbsp', '[1]', NULL, char(160), 'd');"
      // Blank rows whose ids the cursor cannot hold, between kept ones.
      "INSERT INTO posts VALUES (10.5, 'k', 'real id', '[1]', NULL, '  ', 'd');"
      "INSERT INTO posts VALUES (11, 'k', 'after real', '[1]', NULL, '<p>y</p>', 'd');"
      "INSERT INTO posts VALUES (12, 'k', 'blank again', '[1]', NULL, ' ', 'd');"
      "INSERT INTO posts VALUES (13, 'k', 'last', '[1]', NULL, '<p>z</p>', 'd');";
  const std::string table =
      "CREATE TABLE posts (id INTEGER, keyword, slug, images, ai_title, ai_content, "
      "created_at);";
  const struct {
    const char* encoding;
    std::vector<std::string> kept;
  } cases[] = {
      {"UTF-8", {"first", "tab", "nul", "number", "nbsp", "after real", "last"}},
      // TRIM reads the bytes of a BLOB as text of the file's encoding: two
      // spaces in UTF-16 are one character that is no space.
      {"UTF-16le", {"first", "blob", "tab", "nul", "number", "nbsp", "after real", "last"}},
  };
  for (const auto& [encoding, kept] : cases) {
    testing::makeDatabase(dataFile("x.db"),
                          std::string("PRAGMA encoding = '") + encoding + "';" + table + rows);
    const std::vector<std::string> expected = slugsKeptBySql(dataFile("x.db"));
    ASSERT_EQ(expected, kept) << encoding;  // the SQL filter as this test expects it
    for (int64_t batch : {1, 2, 100}) {
      Streamed s = stream(batch);
      ASSERT_TRUE(s.completion.ok()) << encoding << " " << s.completion.message();
      EXPECT_EQ(slugs(s), expected) << encoding << ", pages of " << batch;
    }
    std::filesystem::remove(dataFile("x.db"));
  }
}

// A database may store its texts in UTF-16; articles hold UTF-8 all the
// same (a BLOB keeps its bytes), or slugs would carry NUL bytes into paths.
TEST_F(StreamTest, TextsOfAUtf16DatabaseArriveInUtf8) {
  for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
    testing::makeDatabase(
        dataFile("x.db"),
        std::string("PRAGMA encoding = '") + encoding + "';" + kSchema +
            "INSERT INTO posts VALUES (1, 'café', 'café-ideas', "
            "'[{\"image_url\":\"https://x.example/ä.jpg\",\"title\":\"Küche\"}]', 'Über', "
            "'<p>wörld</p>', '2024-03-05 10:30:00', NULL);"
            "INSERT INTO posts VALUES (2, 'k', 's', '[ ]', NULL, x'3c703e', '2024-03-05', NULL);");
    Streamed s = stream(10, "data", /*recycle=*/true);
    ASSERT_TRUE(s.completion.ok()) << s.completion.message();
    ASSERT_EQ(s.articles.size(), 2u) << encoding;
    const Article& a = s.articles[0];
    EXPECT_EQ(a.Keyword, "café") << encoding;
    EXPECT_EQ(a.Slug, "café-ideas") << encoding;
    EXPECT_EQ(a.AITitle, "Über") << encoding;
    EXPECT_EQ(a.AIContent, "<p>wörld</p>") << encoding;
    EXPECT_EQ(a.CreatedAt, "2024-03-05T10:30:00Z") << encoding;
    EXPECT_EQ(a.Images, (std::vector<Image>{{"https://x.example/ä.jpg", "Küche"}})) << encoding;
    EXPECT_EQ(s.articles[1].AIContent, "<p>") << encoding;  // a BLOB as stored
    std::filesystem::remove(dataFile("x.db"));
  }
}

// A reused article holds the previous row's fields: every field of the
// next row must replace them, whatever its types and sizes.
TEST_F(StreamTest, RecycledArticlesReadLikeNewOnes) {
  const std::string big(5000, 'c');
  testing::makeDatabase(
      dataFile("x.db"),
      "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword, slug, images, ai_title, ai_content, "
      "created_at DATETIME);"
      "INSERT INTO posts VALUES (1, 'long keyword here', 's1', "
      "'[{\"image_url\":\"a.jpg\",\"title\":\"A\"},{\"image_url\":\"b.jpg\"}]', 'T1', '" +
          big + "', '2024-03-05 10:30:00');"
          "INSERT INTO posts VALUES (2, 'k', 's2', '[{\"title\":\"only title\"}]', NULL, "
          "'<p>short</p>', 'not a date');"
          "INSERT INTO posts VALUES (3, 7, 's3', 'null', 'T3', '" +
          big + big + "', '2024-03-06');"
          "INSERT INTO posts VALUES (4, 'k', 's4', x'5b7b22696d6167655f75726c223a2278227d5d', "
          "'', x'3c703e', 12);"
          "INSERT INTO posts VALUES (5, 'k', 's5', '[1]', NULL, 'x', '2024-03-05 10:30:00');");
  Streamed fresh = stream(1);
  ASSERT_TRUE(fresh.completion.ok()) << fresh.completion.message();
  ASSERT_EQ(fresh.articles.size(), 5u);
  for (int64_t batch : {1, 2, 10}) {
    Streamed reused = stream(batch, "data", /*recycle=*/true);
    ASSERT_TRUE(reused.completion.ok()) << reused.completion.message();
    EXPECT_EQ(reused.articles, fresh.articles) << "batch " << batch;
  }
}

TEST_F(StreamTest, BatchSizeZeroStreamsNothing) {
  testing::makeDatabase(dataFile("x.db"), std::string(kSchema) + row(1, "a"));
  Streamed s = stream(0);
  EXPECT_TRUE(s.completion.ok());
  EXPECT_TRUE(s.articles.empty());
}

TEST_F(StreamTest, Errors) {
  const struct {
    const char* name;
    std::string sql;  // empty: a file that is not a database
    size_t articles;
    const char* context;  // the message is "<context>: <file>: <cause>"
    const char* cause;    // the start of the cause
  } cases[] = {
      {"null-keyword", std::string(kSchema) + row(1, "a") +
                           "INSERT INTO posts VALUES (2, NULL, 's', '[1]', NULL, 'c', 'd', NULL);" +
                           row(3, "c"),
       1, "error scanning row", "column 1 (\"keyword\"): converting NULL to string is unsupported"},
      {"text-id", "CREATE TABLE posts (id, keyword, slug, images, ai_title, ai_content, created_at);"
                  "INSERT INTO posts VALUES ('7x', 'k', 's', '[1]', NULL, 'c', 'd');",
       0, "error scanning row", "column 0 (\"id\")"},
      // Text sorts above every number, so a text id would come back on every page.
      {"text-id-repeats", "CREATE TABLE posts (id, keyword, slug, images, ai_title, ai_content, created_at);"
                  "INSERT INTO posts VALUES ('7', 'k', 's', '[1]', NULL, 'c', 'd');",
       1, "error reading rows", "id 7 does not increase"},
      {"no-table", "CREATE TABLE other (id INTEGER);", 0, "error querying database",
       "no such table: posts"},
      {"no-column", "CREATE TABLE posts (id INTEGER, keyword TEXT);", 0, "error querying database",
       "no such column"},
      {"garbage", "", 0, "error querying database", "file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    setProjectRoot(dir.path());
    if (c.sql.empty()) {
      testing::writeFile(dir.file("data/x.db"), std::string(4096, 'z'));
    } else {
      testing::makeDatabase(dir.file("data/x.db"), c.sql);
    }
    testing::makeDatabase(dir.file("data/y.db"), std::string(kSchema) + row(1, "later"));
    Streamed s = stream(2);
    EXPECT_EQ(s.articles.size(), c.articles);
    ASSERT_FALSE(s.completion.ok());
    const std::string message =
        std::string(c.context) + ": " + dir.file("data/x.db") + ": " + c.cause;
    EXPECT_EQ(s.completion.message().rfind(message, 0), 0u) << s.completion.message();
  }
}

TEST_F(StreamTest, MissingDataFolder) {
  Streamed s = stream(5, "nowhere");
  ASSERT_FALSE(s.completion.ok());
  EXPECT_EQ(s.completion.message(), "error reading data folder " + root_.file("nowhere") + ": open " +
                                        root_.file("nowhere") + ": no such file or directory");
}

TEST_F(StreamTest, DamagedFileEndsWithAnErrorInsteadOfLosingRows) {
  // Many rows over many pages, then the middle of the file is overwritten.
  std::string sql = kSchema;
  sql += "BEGIN;";
  for (int i = 1; i <= 400; ++i) {
    sql += row(i, "s" + std::to_string(i), R"([{"image_url":"i.jpg","title":"t"}])",
               "'<p>" + std::string(900, 'x') + "</p>'");
  }
  sql += "COMMIT;";
  testing::makeDatabase(dataFile("x.db"), sql);
  std::string bytes = testing::readFile(dataFile("x.db"));
  ASSERT_GT(bytes.size(), 100000u);
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 20000; ++i) bytes[i] = '\xff';
  testing::writeFile(dataFile("x.db"), bytes);

  Streamed s = stream(50);
  EXPECT_LT(s.articles.size(), 400u);
  ASSERT_FALSE(s.completion.ok());
  EXPECT_NE(s.completion.message().find("malformed"), std::string::npos) << s.completion.message();
}

}  // namespace
}  // namespace bp
