// Copyright 2026 The bucketpress Authors.
//
// The interactive dialogue, driven through the real binary with answers on
// standard input.

#include <gtest/gtest.h>

#include "tests/testutil.h"

namespace bp {
namespace {

// Runs the dialogue in a fresh project with no articles (a confirmed run
// only prints the driver's lines, and ends with status 1: without
// memory.batch_size no article is read), `config` as config.json and one
// empty template file per style; the -workers option must not be consulted.
testing::RunResult runDialogue(const std::string& config, const std::vector<std::string>& styles,
                               const std::string& input) {
  testing::TempDir dir;
  testing::writeFile(dir.file("config.json"), config);
  // With no styles the loop writes nothing, so the tool finds no template to offer; two of the
  // cases below depend on that.
  for (const auto& s : styles) testing::writeFile(dir.file("templates/" + s + ".gohtml"), "");
  testing::writeFile(dir.file("CREATE.csv"), "bucket,foldering,name\nb1,f1,Ada\n");
  // No expected text below has 9 workers, so a dialogue that took up the option would show it in
  // the prompt's default or in the summary.
  return testing::runTool(dir.path(), {"-interactive", "-workers", "9"}, input);
}

constexpr const char* kBanner =
    "========================================\n"
    "   Export Articles (C++)\n"
    "========================================\n"
    "\n";

// This follows the last prompt directly. Piped answers are not echoed, so the leading line break
// comes from the program itself.
constexpr const char* kExportTail =
    "\nStarting export...\n\n"
    "Found 1 bucket mappings in CREATE.csv\n"
    "Streaming articles from database...\n"
    "\n[f1] SKIPPED - no articles left\n"
    "\nTotal articles streamed: 0\n"
    "========================================\n"
    "All exports completed!\n";

// Every question meets end of input here. The whole output is compared, so the order of the
// prompts, the "(current)" marker and the blank lines are pinned too.
TEST(DialogueTest, NoInputTakesEveryDefault) {
  testing::RunResult r = runDialogue("{}", {"bento", "modern"}, "");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Split size [5000]: \n"
                       "Available templates:\n"
                       "   1. bento\n"
                       "   2. modern (current)\n"
                       "\n"
                       "Template number [1-2] (default: modern): \n"
                       "Workers [1]: \n"
                       "Split size : 5000\n"
                       "Template   : modern\n"
                       "Workers    : 1\n"
                       "\n"
                       "Proceed with export? [Y/n]: " +
                       kExportTail);
}

// Each input holds up to four lines, in the order split size, template, workers, confirmation. A
// line that is empty or absent keeps the default, and so does one the question rejects: with
// split_size 40, the answer "1e3" still gives 40.
TEST(DialogueTest, AnswersTable) {
  const struct {
    const char* config;
    std::vector<std::string> styles;
    const char* input;
    const char* summary;  // the three summary lines
    // Of the answers tried, "n" in either case with blanks around it cancels, while "no" lets the
    // export go on.
    bool cancelled;
  } cases[] = {
      {"{}", {"bento", "modern"}, "250\n2\n4\n", "250|modern|4", false},
      {"{}", {"bento", "modern"}, "  250 \r\n bento\t\n\n", "250|bento|1", false},
      {"{}", {"bento", "modern"}, "\nModern\n\n", "5000|modern|1", false},
      {"{}", {"bento", "modern"}, "\n3\n\n", "5000|modern|1", false},
      {"{}", {"bento", "modern"}, "\n-1\n0\n", "5000|modern|1", false},
      {R"({"split_size": 40, "worker_count": 3, "template": "bento"})", {"bento", "modern"},
       "0\n1e3\n-10\n", "40|bento|3", false},
      {R"({"split_size": 40})", {}, "1e3\n1\nx\n", "40|modern|1", false},
      {"{}", {"bento"}, "\n\n\nn\n", "5000|modern|1", true},
      {"{}", {"bento"}, "\n\n\n  N \n", "5000|modern|1", true},
      {"{}", {"bento"}, "\n\n\nno\n", "5000|modern|1", false},
      {"{}", {"bento"}, "\n\n\ny\n", "5000|modern|1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    testing::RunResult r = runDialogue(c.config, c.styles, c.input);
    // A cancelled run ends with 0. A confirmed one ends with 1 because it reads no article, not
    // because the dialogue failed.
    EXPECT_EQ(r.status, c.cancelled ? 0 : 1) << r.err;
    std::string s = c.summary;
    // For "250|bento|1" a is 3 and b is 9, which gives "250", the five characters "bento" from
    // index 4, and "1".
    size_t a = s.find('|'), b = s.rfind('|');
    std::string want = "Split size : " + s.substr(0, a) + "\nTemplate   : " +
                       s.substr(a + 1, b - a - 1) + "\nWorkers    : " + s.substr(b + 1) + "\n";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Export cancelled.\n") != std::string::npos, c.cancelled) << r.out;
    EXPECT_EQ(r.out.find("All exports completed!") != std::string::npos, !c.cancelled);
  }
}

// The single input line answers the split size. The template question therefore meets end of input
// and keeps "zen" from the configuration, although no file has that name; with nothing to number,
// the range reads 1-0.
TEST(DialogueTest, EmptyListAndMarker) {
  testing::RunResult r = runDialogue(R"({"template": "zen"})", {}, "1\n");
  EXPECT_NE(r.out.find("Available templates:\n\nTemplate number [1-0] (default: zen): "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Template   : zen\n"), std::string::npos);
}

}  // namespace
}  // namespace bp
