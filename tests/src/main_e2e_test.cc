// Copyright 2026 The bucketpress Authors.
//
// Runs the real binary in project folders made in a temporary folder and
// checks its console output, exit status and files.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/testutil.h"

namespace bp {
namespace {

using testing::RunResult;
using testing::TempDir;

// What follows "Usage of <binary path>" in the help text. The tests compare it byte for byte, so a
// new option or a changed description must be entered here too, in alphabetical order and with the
// same spaces and tabs.
constexpr const char* kUsageBody =
    ":\n"
    "  -check\n"
    "    \tCheck the project (configuration, mapping file, databases, templates, the first page "
    "and index page of every site) and write nothing\n"
    "  -create-csv string\n"
    "    \tPath to CREATE.csv (default \"CREATE.csv\")\n"
    "  -deploy\n"
    "    \tUpload each exported site to its bucket (S3 API; credentials from AWS_* variables)\n"
    "  -interactive\n"
    "    \tInteractive mode with prompts\n"
    "  -list-templates\n"
    "    \tList available templates and exit\n"
    "  -serve ADDR\n"
    "    \tExport into a preview folder for the address ADDR (such as 127.0.0.1:8080; port 0 "
    "picks a free one) and serve the sites there as their buckets would, until Ctrl-C\n"
    "  -shard K/N\n"
    "    \tExport (and deploy) only the mappings whose position in the mapping file, counted "
    "from 0, is K modulo N: one of N machines' share\n"
    "  -split-size int\n"
    "    \tSplit size (articles per subfolder)\n"
    "  -template string\n"
    "    \tTemplate name\n"
    "  -version\n"
    "    \tPrint the version and exit\n"
    "  -workers int\n"
    "    \tNumber of parallel workers\n"
    "  -write-all\n"
    "    \tWrite every file again, even those the manifest lists as unchanged (after editing a "
    "site folder by hand)\n";

// Checks that `err` is exactly one fatal line of the logger with `message`.
void expectFatal(const RunResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  // "YYYY/MM/DD HH:MM:SS ": digits, with these separators at these places.
  const std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  // The loop and the substr below need at least these 20 characters. A failed ASSERT leaves only
  // this helper; the calling test carries on with its next statement.
  ASSERT_GE(r.err.size(), shape.size()) << r.err;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = r.err[i];
    // A 'd' in the shape accepts any digit, and every other character must match itself. The time
    // can thus differ from run to run while its layout is fixed.
    ASSERT_TRUE(shape[i] == 'd' ? (c >= '0' && c <= '9') : c == shape[i]) << r.err;
  }
  // 20 is the length of the shape: 10 for the date, 8 for the time and a space after each.
  // Comparing all the rest also rejects a second line after the fatal one.
  EXPECT_EQ(r.err.substr(20), message + "\n");
}

// With n = 0 the table is created but stays empty, which gives a valid database without articles.
std::string articlesSql(int n) {
  std::string sql =
      "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
      "ai_title TEXT, ai_content TEXT, created_at TEXT);";
  for (int i = 1; i <= n; ++i) {
    sql += "INSERT INTO posts VALUES (" + std::to_string(i) + ", 'k', 'a" + std::to_string(i) +
           "', '[{\"image_url\":\"x\"}]', NULL, '<p>c</p>', '2024-01-01');";
  }
  return sql;
}

TEST(CommandLineTest, HelpAndOptionErrors) {
  TempDir dir;
  // The usage line names the binary by its full path in the test's folder, so the expected text
  // can only be put together at run time.
  const std::string usage = "Usage of " + dir.file("bucketpress") + kUsageBody;
  // Asking for help is a success with status 0, yet the text goes to standard error and standard
  // output stays empty.
  for (const char* help : {"-h", "--help", "-help"}) {
    RunResult r = testing::runTool(dir.path(), {help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, usage) << help;
    EXPECT_EQ(r.out, "");
  }
  // Each of these ends with status 2 and prints the error first, then the whole usage text. The
  // last row shows that an option given with two dashes is reported with one.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"-nope"}, "flag provided but not defined: -nope\n"},
      {{"-workers"}, "flag needs an argument: -workers\n"},
      {{"--split-size=abc"}, "invalid value \"abc\" for flag -split-size: parse error\n"},
  };
  for (const auto& c : bad) {
    // Option errors come before config.json is looked at: there is none here.
    RunResult r = testing::runTool(dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.error + usage) << c.args[0];
  }
}

TEST(CommandLineTest, ConfigurationErrorsAreFatal) {
  TempDir dir;
  // The folder is still empty here, so opening the file fails. The steps below then write a file
  // with a value of the wrong type, and one with a value out of range.
  RunResult r = testing::runTool(dir.path(), {"-list-templates"});
  expectFatal(r, "Error reading config.json at " + dir.file("config.json") + ": open " +
                     dir.file("config.json") + ": no such file or directory");

  // The quotes matter: a number written as a string is refused, not converted.
  testing::writeFile(dir.file("config.json"), R"({"split_size": "100"})");
  r = testing::runTool(dir.path(), {"-list-templates"});
  expectFatal(r, "Error parsing config.json: json: cannot unmarshal string into field "
                 "\"split_size\" of type int64");

  testing::writeFile(dir.file("config.json"), R"({"memory": {"batch_size": -4}})");
  r = testing::runTool(dir.path(), {});
  expectFatal(r, "Error parsing config.json: memory.batch_size must not be negative (got -4)");
  EXPECT_EQ(r.out, "");
}

TEST(CommandLineTest, VersionNeedsNoProject) {
  TempDir dir;  // no config.json: the version is printed before it is read
  for (const char* version : {"-version", "--version"}) {
    // -interactive is passed as well to show that -version wins and no dialogue starts.
    RunResult r = testing::runTool(dir.path(), {version, "-interactive"});
    EXPECT_EQ(r.status, 0) << r.err;
    // regex_match has to cover the whole output, so any text beside the one version line fails the
    // check.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("bucketpress [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLineTest, RootIsTheParentOfTheBinaryFolder) {
  TempDir dir;
  testing::writeFile(dir.file("config.json"), "{}");
  testing::writeFile(dir.file("templates/zen.gohtml"), "");
  std::filesystem::create_directories(dir.file("bin"));
  // The tool runs from bin while config.json and templates stand one level up, so the template is
  // listed only if the parent folder was taken as the root.
  RunResult r = testing::runTool(dir.file("bin"), {"-list-templates"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1|zen\n");
}

TEST(CommandLineTest, ListTemplates) {
  TempDir dir;
  testing::writeFile(dir.file("config.json"), "{}");
  // Only bento and modern may be listed. index, article and layout are left out by name, notes.txt
  // and Upper.GOHTML by their endings (case counts), and old.gohtml because the "/x" makes it a
  // folder. The listing is sorted: modern is written first here but comes out as number 2.
  for (const char* f : {"modern.gohtml", "bento.gohtml", "index.gohtml", "article.gohtml",
                        "layout.gohtml", "notes.txt", "Upper.GOHTML", "old.gohtml/x"}) {
    testing::writeFile(dir.file(std::string("templates/") + f), "");
  }
  RunResult r = testing::runTool(dir.path(), {"-list-templates", "-interactive"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1|bento\n2|modern\n");
  EXPECT_EQ(r.err, "");
}

TEST(CommandLineTest, OptionModeSummary) {
  TempDir dir;
  // The worker count of 0 comes out as 1 in the cases that give no -workers, and the absent split
  // size comes out as 0.
  testing::writeFile(dir.file("config.json"),
                     R"({"template": "bento", "worker_count": 0, "memory": {"batch_size": 10}})");
  testing::writeFile(dir.file("templates/bento.gohtml"), "");
  testing::writeFile(dir.file("templates/modern.gohtml"), "");
  testing::writeFile(dir.file("templates/index.gohtml"), "");
  testing::writeFile(dir.file("maps.csv"), "bucket,foldering,name\nb1,f1,Ada\n");
  // With an empty table the only mapping is skipped, so all cases share the same output after the
  // summary and differ only in its head.
  testing::makeDatabase(dir.file("posts.db"), articlesSql(0));

  // Numbers follow the C prefixes: "010" is octal and gives 8, "0x10" gives 16. A negative split
  // size becomes 0 and a worker count of 0 becomes 1. A template can be given by its number in the
  // listing (2 is modern) or by name, and index works by name although it is not listed. Number 3
  // does not exist, so the configured bento is used after a warning.
  const struct {
    std::vector<std::string> args;
    const char* head;
  } cases[] = {
      {{"-create-csv", "maps.csv", "-split-size", "010", "-template", "2", "-workers=0"},
       "Split size  : 8\nTemplate    : modern\nWorkers     : 1\nCreate CSV  : maps.csv\n"},
      {{"--create-csv=maps.csv", "-split-size=0x10", "-template", "index", "-workers", "4"},
       "Split size  : 16\nTemplate    : index\nWorkers     : 4\nCreate CSV  : maps.csv\n"},
      {{"-create-csv", "maps.csv", "-template", "3", "-split-size", "-5"},
       "Warning: Template '3' not found, using config default.\n"
       "Split size  : 0\nTemplate    : bento\nWorkers     : 1\nCreate CSV  : maps.csv\n"},
      // A word that is no option ends the options; it is said, and the run
      // goes on (an option after it stops the run: see the run's mistakes).
      {{"-create-csv", "maps.csv", "stop", "extra"},
       "Split size  : 0\nTemplate    : bento\nWorkers     : 1\nCreate CSV  : maps.csv\n"},
  };
  for (const auto& c : cases) {
    RunResult r = testing::runTool(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.head) + std::string(40, '-') +
                         "\nFound 1 bucket mappings in maps.csv\n"
                         "Streaming articles from database...\n"
                         "\n[f1] SKIPPED - no articles left\n"
                         "\nTotal articles streamed: 0\n" +
                         std::string(40, '=') + "\nAll exports completed!\n");
  }
}

TEST(CommandLineTest, DriverFatalErrors) {
  TempDir dir;
  testing::writeFile(dir.file("config.json"),
                     R"({"split_size": 3, "data_folder": "data", "memory": {"batch_size": 2}})");
  testing::writeFile(dir.file("maps.csv"), "bucket,foldering,name\n");
  // The mapping file has a header and no rows. The message says CREATE.csv even though -create-csv
  // names maps.csv.
  RunResult r = testing::runTool(dir.path(), {"-create-csv", "maps.csv"});
  expectFatal(r, "Error reading CREATE.csv: CSV has no data rows");

  // A stream that fails in its second file after 7 articles: two full chunks
  // are exported, then the run ends.
  testing::writeFile(dir.file("CREATE.csv"), "bucket,foldering,name\nb1,f1,A\nb2,f2,B\nb3,f3,C\n");
  testing::writeFile(dir.file("templates/modern.gohtml"), "{{.Title}}");
  testing::writeFile(dir.file("templates/index.gohtml"), "index");
  testing::makeDatabase(dir.file("data/1.db"), articlesSql(7));
  // This database opens but has no posts table, so its query fails after 1.db has delivered its 7
  // articles.
  testing::makeDatabase(dir.file("data/2.db"), "CREATE TABLE other (x);");
  r = testing::runTool(dir.path(), {});
  // The fatal line, then the summary of what was exported, with the error
  // as its failure.
  const std::string streamError = "Error streaming articles: error querying database: " +
                                  dir.file("data/2.db") + ": no such table: posts";
  // If there is no newline at all, find gives npos and adding 1 wraps to 0. The first part is then
  // empty and expectFatal reports it.
  const size_t fatalEnd = r.err.find('\n') + 1;
  // expectFatal accepts exactly one line, so it gets a copy of the result cut after the fatal
  // line; the rest goes to parseSummary.
  expectFatal(RunResult{r.status, r.out, r.err.substr(0, fatalEnd)}, streamError);
  std::optional<testing::Summary> summary = testing::parseSummary(r.err.substr(fatalEnd));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->sites, 2);
  // Two chunks of 3 articles make 6 pages: the index pages of the two sites are not in this count.
  EXPECT_EQ(summary->pagesWritten, 6);
  EXPECT_EQ(summary->failures, 1);
  EXPECT_EQ(summary->firstFailure, streamError);
  EXPECT_NE(r.out.find("[f2] Bucket: b2 | Name: B | Articles: 3\n"), std::string::npos) << r.out;
  // The seventh article was waiting in an unfinished chunk when the stream failed. That chunk is
  // dropped, so f3 is never announced and the closing total is not printed.
  EXPECT_EQ(r.out.find("[f3]"), std::string::npos);
  EXPECT_EQ(r.out.find("Total articles"), std::string::npos);
}

}  // namespace
}  // namespace bp
