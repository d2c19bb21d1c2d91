// Copyright 2026 The bucketpress Authors.

#include "lib/flags/flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bp {
namespace {

// ---- Integers --------------------------------------------------------------

struct IntCase {
  // The exact text handed to parseGoInt, with spaces kept, because " 1" and "1 " must both be
  // rejected.
  std::string text;
  std::optional<int64_t> value;  // nullopt: an error
  std::string error;             // expected error text when value is nullopt
};

// The table fixes which error wins when a text has two faults. A number too large for 64 unsigned
// bits fails during the digit scan, so a later "x" is not reached and "value out of range" is
// reported. 9223372036854775808 still fits in 64 unsigned bits, so "9223372036854775808_" is
// scanned to its end and the trailing underscore gives "parse error" before the int64 bound is
// tested.
TEST(ParseGoIntTest, Table) {
  // A leading 0 selects octal: "010" is 8, "08" fails because 8 is no octal digit, and "0_7" is 7
  // because the underscore follows the prefix. The negative range reaches one further than the
  // positive one, so "-0x8000000000000000" is accepted while the same digits without the sign are
  // one too many.
  const IntCase cases[] = {
      // Decimal and signs.
      {"0", 0, ""},
      {"42", 42, ""},
      {"+42", 42, ""},
      {"-42", -42, ""},
      {"-0", 0, ""},
      // Base prefixes, either letter case.
      {"0x10", 16, ""},
      {"0X1f", 31, ""},
      {"0xABC", 0xABC, ""},
      {"-0x10", -16, ""},
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"010", 8, ""},
      {"-010", -8, ""},
      {"00", 0, ""},
      {"0b101", 5, ""},
      {"0B11", 3, ""},
      // Underscores between digits and right after a prefix.
      {"1_000", 1000, ""},
      {"1_0_0", 100, ""},
      {"0x_1f", 31, ""},
      {"0b_1_0", 2, ""},
      {"0_7", 7, ""},
      {"-1_000", -1000, ""},
      // Bounds of int64.
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"0x7fffffffffffffff", INT64_MAX, ""},
      {"-0x8000000000000000", INT64_MIN, ""},
      {"9223372036854775808", std::nullopt, "value out of range"},
      {"-9223372036854775809", std::nullopt, "value out of range"},
      {"18446744073709551616", std::nullopt, "value out of range"},
      {"99999999999999999999999", std::nullopt, "value out of range"},
      {"0xffffffffffffffff", std::nullopt, "value out of range"},
      // An overflow found before a bad character is reported as such.
      {"99999999999999999999999x", std::nullopt, "value out of range"},
      // Malformed texts.
      {"", std::nullopt, "parse error"},
      {"+", std::nullopt, "parse error"},
      {"-", std::nullopt, "parse error"},
      {"+-1", std::nullopt, "parse error"},
      {"abc", std::nullopt, "parse error"},
      {"12a", std::nullopt, "parse error"},
      {" 1", std::nullopt, "parse error"},
      {"1 ", std::nullopt, "parse error"},
      {"1.5", std::nullopt, "parse error"},
      {"1e3", std::nullopt, "parse error"},
      {"08", std::nullopt, "parse error"},
      {"0x", std::nullopt, "parse error"},
      {"0b", std::nullopt, "parse error"},
      {"0b102", std::nullopt, "parse error"},
      {"0o8", std::nullopt, "parse error"},
      {"0xg", std::nullopt, "parse error"},
      {"_1", std::nullopt, "parse error"},
      {"1_", std::nullopt, "parse error"},
      {"1__0", std::nullopt, "parse error"},
      {"0x_", std::nullopt, "parse error"},
      {"0_", std::nullopt, "parse error"},
      {"-_1", std::nullopt, "parse error"},
      // A bad underscore wins over an int64 overflow (found only at the end).
      {"9223372036854775808_", std::nullopt, "parse error"},
  };
  for (const IntCase& c : cases) {
    // The quotes keep the empty text and leading or trailing spaces visible in a failure message.
    SCOPED_TRACE("input \"" + c.text + "\"");
    Result<int64_t> r = parseGoInt(c.text);
    // This asks whether a value is present, not whether it is nonzero, so the rows that expect 0
    // still take the success branch.
    if (c.value) {
      // Must be a fatal check: the next line dereferences the result, which holds a value only on
      // success. A failure here also ends the whole table, so later rows are not run.
      ASSERT_TRUE(r.ok()) << r.status().message();
      EXPECT_EQ(*r, *c.value);
    } else {
      // The streamed text is evaluated only when the assertion fails, which means a value is
      // there, so *r can be read.
      ASSERT_FALSE(r.ok()) << "got " << *r;
      EXPECT_EQ(r.status().message(), c.error);
    }
  }
}

// Bool texts are matched as whole spellings and not by folding case: "true", "TRUE" and "True"
// pass while "tRUE" fails. Surrounding spaces are not trimmed, and the empty text is an error, not
// false.
TEST(ParseGoBoolTest, Table) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) {
    Result<bool> r = parseGoBool(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_TRUE(*r) << t;
  }
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) {
    Result<bool> r = parseGoBool(f);
    ASSERT_TRUE(r.ok()) << f;
    EXPECT_FALSE(*r) << f;
  }
  for (const char* bad : {"", "yes", "on", "tRUE", "2", " true", "true "}) {
    Result<bool> r = parseGoBool(bad);
    ASSERT_FALSE(r.ok()) << bad;
    // The same wording as for malformed integers. The flag parser appends it to its own message,
    // as in the "-interactive=yes" row further down.
    EXPECT_EQ(r.status().message(), "parse error");
  }
}

// ---- The tool's six options ------------------------------------------------

// The option table of the tool's command line, as a fixture.
struct ToolOptions {
  // The starting values of these fields differ from the defaults passed in define(), so a test can
  // tell that defining an option wrote its default. If this began at 0, a missing write would go
  // unnoticed.
  int64_t splitSize = -1;
  std::string templateName = "unset";
  std::string createCsv;
  int64_t workers = -1;
  bool interactive = true;
  bool listTemplates = true;

  // Registers the fields by address, and parse() later writes through those addresses. The struct
  // must therefore stay alive and in place for as long as the flag set parses; a copy made
  // afterwards would not receive the values.
  void define(FlagSet* flags) {
    flags->addInt("split-size", &splitSize, 0, "Split size (articles per subfolder)");
    flags->addString("template", &templateName, "", "Template name");
    flags->addString("create-csv", &createCsv, "CREATE.csv", "Path to CREATE.csv");
    flags->addInt("workers", &workers, 0, "Number of parallel workers");
    flags->addBool("interactive", &interactive, false, "Interactive mode with prompts");
    flags->addBool("list-templates", &listTemplates, false, "List available templates and exit");
  }
};

// The listing expected for ToolOptions. Options appear sorted by name, not in the order define()
// adds them. A default of 0, false or the empty string is not shown, so only create-csv has a
// "(default ...)" note, and its text is quoted. A switch has no type word after its name. Rejected
// command lines and help requests are compared with this text byte for byte.
constexpr char kToolUsage[] =
    "Usage of ./bucketpress:\n"
    "  -create-csv string\n"
    "    \tPath to CREATE.csv (default \"CREATE.csv\")\n"
    "  -interactive\n"
    "    \tInteractive mode with prompts\n"
    "  -list-templates\n"
    "    \tList available templates and exit\n"
    "  -split-size int\n"
    "    \tSplit size (articles per subfolder)\n"
    "  -template string\n"
    "    \tTemplate name\n"
    "  -workers int\n"
    "    \tNumber of parallel workers\n";

class ToolFlagsTest : public ::testing::Test {
 protected:
  // define() runs in the constructor body, when both members are already built. Run any earlier,
  // its defaults would be overwritten by the initialisers of opts_.
  ToolFlagsTest() : flags_("./bucketpress") { opts_.define(&flags_); }

  FlagSet flags_;
  ToolOptions opts_;
};

// No parse happens here: the values checked were written by define() in the fixture's constructor,
// replacing the deliberately different starting values.
TEST_F(ToolFlagsTest, DefinitionStoresDefaults) {
  EXPECT_EQ(opts_.splitSize, 0);
  EXPECT_EQ(opts_.templateName, "");
  EXPECT_EQ(opts_.createCsv, "CREATE.csv");
  EXPECT_EQ(opts_.workers, 0);
  EXPECT_FALSE(opts_.interactive);
  EXPECT_FALSE(opts_.listTemplates);
}

TEST_F(ToolFlagsTest, UsageListing) { EXPECT_EQ(flags_.usage(), kToolUsage); }

// One accepted command line and the values it leaves.
struct AcceptCase {
  // The arguments without the program name, which goes to the FlagSet constructor instead.
  std::vector<std::string> args;
  // This and the next five fields are the expected option values after parsing. Rows are filled by
  // position, so the field order must match the rows of the table.
  int64_t splitSize;
  std::string templateName;
  std::string createCsv;
  int64_t workers;
  bool interactive;
  bool listTemplates;
  // What args() must return: the arguments left after the options ended, in their original order.
  std::vector<std::string> rest;
};

// Runs each command line on a fresh flag set and compares all six options, not just the ones
// named, so a value that lands in the wrong option is caught as well.
TEST(FlagSetTest, AcceptedCommandLines) {
  // Traced for {"-workers", "3", "x", "-workers", "4"}: the first option takes "3", "x" is no
  // option and ends parsing, so workers stays 3 and "x" heads the leftovers. A lone "-" and an
  // empty argument count as non-options too and are kept, whereas the first "--" is dropped.
  const AcceptCase cases[] = {
      {{}, 0, "", "CREATE.csv", 0, false, false, {}},
      // One or two dashes; "=value" or the next argument.
      {{"-workers", "4"}, 0, "", "CREATE.csv", 4, false, false, {}},
      {{"--workers", "4"}, 0, "", "CREATE.csv", 4, false, false, {}},
      {{"-workers=4"}, 0, "", "CREATE.csv", 4, false, false, {}},
      {{"--workers=4"}, 0, "", "CREATE.csv", 4, false, false, {}},
      {{"-template", "bento", "--create-csv=sites.csv"},
       0,
       "bento",
       "sites.csv",
       0,
       false,
       false,
       {}},
      // A valued option takes the next argument even when it starts with a dash.
      {{"-workers", "-2"}, 0, "", "CREATE.csv", -2, false, false, {}},
      {{"-template", "-interactive"}, 0, "-interactive", "CREATE.csv", 0, false, false, {}},
      {{"-create-csv", "--"}, 0, "", "--", 0, false, false, {}},
      // Everything after the first "=" is the value, which may be empty.
      {{"-template=a=b"}, 0, "a=b", "CREATE.csv", 0, false, false, {}},
      {{"-create-csv="}, 0, "", "", 0, false, false, {}},
      // Integer forms.
      {{"-split-size", "010"}, 8, "", "CREATE.csv", 0, false, false, {}},
      {{"-split-size=0x10"}, 16, "", "CREATE.csv", 0, false, false, {}},
      {{"-split-size", "1_000", "-workers", "0b11"}, 1000, "", "CREATE.csv", 3, false, false, {}},
      // Switches: alone, or with "=value"; never the next argument.
      {{"-interactive"}, 0, "", "CREATE.csv", 0, true, false, {}},
      {{"--list-templates"}, 0, "", "CREATE.csv", 0, false, true, {}},
      {{"-interactive=true", "-list-templates=T"}, 0, "", "CREATE.csv", 0, true, true, {}},
      {{"-interactive", "-interactive=0"}, 0, "", "CREATE.csv", 0, false, false, {}},
      {{"-interactive=False"}, 0, "", "CREATE.csv", 0, false, false, {}},
      {{"-interactive", "false"}, 0, "", "CREATE.csv", 0, true, false, {"false"}},
      // The last value wins.
      {{"-workers", "2", "-workers=5"}, 0, "", "CREATE.csv", 5, false, false, {}},
      {{"-template", "a", "--template", "b"}, 0, "b", "CREATE.csv", 0, false, false, {}},
      // The first non-option ends parsing; what follows is left over.
      {{"export", "-workers", "4"},
       0,
       "",
       "CREATE.csv",
       0,
       false,
       false,
       {"export", "-workers", "4"}},
      {{"-workers", "3", "x", "-workers", "4"},
       0,
       "",
       "CREATE.csv",
       3,
       false,
       false,
       {"x", "-workers", "4"}},
      {{"-", "-workers", "4"}, 0, "", "CREATE.csv", 0, false, false, {"-", "-workers", "4"}},
      {{""}, 0, "", "CREATE.csv", 0, false, false, {""}},
      // "--" ends parsing and is consumed; even an undefined option after it
      // is left alone.
      {{"-workers", "2", "--", "-workers", "9", "-nope"},
       0,
       "",
       "CREATE.csv",
       2,
       false,
       false,
       {"-workers", "9", "-nope"}},
      {{"--", "--"}, 0, "", "CREATE.csv", 0, false, false, {"--"}},
  };
  for (const AcceptCase& c : cases) {
    std::string line;
    // Brackets mark where each argument starts and ends, so {""} shows as "[]" and differs from an
    // empty command line.
    for (const std::string& a : c.args) line += "[" + a + "]";
    SCOPED_TRACE("args " + line);
    // Flag set and options are rebuilt per case; otherwise values from an earlier row would show
    // up as results of the next.
    FlagSet flags("bp");
    ToolOptions opts;
    opts.define(&flags);
    std::string message;
    ASSERT_EQ(flags.parse(c.args, &message), ParseOutcome::kOk) << message;
    EXPECT_EQ(opts.splitSize, c.splitSize);
    EXPECT_EQ(opts.templateName, c.templateName);
    EXPECT_EQ(opts.createCsv, c.createCsv);
    EXPECT_EQ(opts.workers, c.workers);
    EXPECT_EQ(opts.interactive, c.interactive);
    EXPECT_EQ(opts.listTemplates, c.listTemplates);
    EXPECT_EQ(flags.args(), c.rest);
  }
}

// One rejected command line and the error line printed before the listing.
struct RejectCase {
  std::vector<std::string> args;
  // The first line of the message, without its newline; the test adds that and the listing.
  std::string errorLine;
};

// Checks the outcome and the complete message: the error line, a newline and then the full usage
// listing.
TEST(FlagSetTest, RejectedCommandLines) {
  const RejectCase cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=3"}, "flag provided but not defined: -nope"},
      {{"-Workers", "3"}, "flag provided but not defined: -Workers"},
      {{"-workers", "2", "-x"}, "flag provided but not defined: -x"},
      {{"-workers"}, "flag needs an argument: -workers"},
      {{"-interactive", "--template"}, "flag needs an argument: -template"},
      {{"-workers", "abc"}, "invalid value \"abc\" for flag -workers: parse error"},
      {{"-workers="}, "invalid value \"\" for flag -workers: parse error"},
      {{"-split-size", "1.5"}, "invalid value \"1.5\" for flag -split-size: parse error"},
      {{"-split-size", " 5"}, "invalid value \" 5\" for flag -split-size: parse error"},
      {{"-split-size=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -split-size: value out of range"},
      {{"-workers", "a\"b\\c\td"},
       "invalid value \"a\\\"b\\\\c\\td\" for flag -workers: parse error"},
      {{"-workers",
        "\xff"
        "1"},
       "invalid value \"\\xff1\" for flag -workers: parse error"},
      {{"-workers", "\xc3\xa9"}, "invalid value \"\xc3\xa9\" for flag -workers: parse error"},
      {{"-workers", "1\xc2\xa0\x01"},
       "invalid value \"1\\u00a0\\x01\" for flag -workers: parse error"},
      {{"-interactive=yes"}, "invalid boolean value \"yes\" for -interactive: parse error"},
      {{"-interactive="}, "invalid boolean value \"\" for -interactive: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
  };
  for (const RejectCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    SCOPED_TRACE("args " + line);
    // Has to be the name used in kToolUsage, whose first line contains it.
    FlagSet flags("./bucketpress");
    ToolOptions opts;
    opts.define(&flags);
    std::string message;
    ASSERT_EQ(flags.parse(c.args, &message), ParseOutcome::kError);
    EXPECT_EQ(message, c.errorLine + "\n" + kToolUsage);
  }
}

// Asking for help gives its own outcome and the bare listing, with no error line in front.
TEST(FlagSetTest, HelpPrintsTheListing) {
  // "-help=1" shows that an attached value does not matter. In the last row parsing stops at -h,
  // so the undefined -x behind it is not reported.
  const std::vector<std::vector<std::string>> helps = {
      {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"-help=1"}, {"-workers", "3", "-h", "-x"},
  };
  for (const auto& args : helps) {
    SCOPED_TRACE(args.back());
    FlagSet flags("./bucketpress");
    ToolOptions opts;
    opts.define(&flags);
    std::string message;
    ASSERT_EQ(flags.parse(args, &message), ParseOutcome::kHelp);
    EXPECT_EQ(message, kToolUsage);
  }
  // After the options have ended, -h is only an argument.
  FlagSet flags("./bucketpress");
  ToolOptions opts;
  opts.define(&flags);
  std::string message;
  // "run" is a non-option and ends parsing before -h is looked at, so the outcome is kOk and not
  // kHelp.
  EXPECT_EQ(flags.parse({"run", "-h"}, &message), ParseOutcome::kOk);
}

// The built-in meaning of -h and -help applies only while no option of that name is defined.
TEST(FlagSetTest, DefinedHelpOptionIsAnOrdinaryOption) {
  FlagSet flags("prog");
  bool h = false;
  std::string help;
  flags.addBool("h", &h, false, "short");
  flags.addString("help", &help, "", "long");
  std::string message;
  // Here -h is a switch and takes nothing, so --help is read as the next option; being a string
  // option, it takes "topic" as its value.
  ASSERT_EQ(flags.parse({"-h", "--help", "topic"}, &message), ParseOutcome::kOk) << message;
  EXPECT_TRUE(h);
  EXPECT_EQ(help, "topic");
}

// Shows how defaults are printed for the three kinds: numbers and true as they are, strings quoted
// and escaped. A newline in the help text starts a new line with the same indent, and the default
// follows the last of them.
TEST(FlagSetTest, UsageShowsNonZeroDefaults) {
  FlagSet flags("prog");
  int64_t count = 0, zero = 0;
  bool on = false, off = true;
  std::string name, empty;
  flags.addInt("count", &count, -5, "How many");
  flags.addInt("zero", &zero, 0, "Nothing shown");
  flags.addBool("on", &on, true, "Starts on");
  flags.addBool("off", &off, false, "Starts off");
  flags.addString("name", &name, "say \"hi\"", "A name\nover two lines");
  flags.addString("empty", &empty, "", "Empty default");
  EXPECT_EQ(flags.usage(),
            "Usage of prog:\n"
            "  -count int\n"
            "    \tHow many (default -5)\n"
            "  -empty string\n"
            "    \tEmpty default\n"
            "  -name string\n"
            "    \tA name\n"
            "    \tover two lines (default \"say \\\"hi\\\"\")\n"
            "  -off\n"
            "    \tStarts off\n"
            "  -on\n"
            "    \tStarts on (default true)\n"
            "  -zero int\n"
            "    \tNothing shown\n");
  // No parse ran, so these values come from the add calls; all three variables started out
  // different.
  EXPECT_EQ(count, -5);
  EXPECT_TRUE(on);
  EXPECT_FALSE(off);
}

// addValue hands the option's text to a caller's function. Its second argument, "A/B", stands in
// the listing where the type word would be, and an error the function returns becomes the end of
// the message.
TEST(FlagSetTest, ValueOptionChecksItsText) {
  FlagSet flags("prog");
  std::string seen;
  flags.addValue(
      "pair", "A/B",
      [&](std::string_view text) {
        // Checking before storing is what keeps the old value when a text is refused; the last
        // line of the test depends on this order.
        if (text.find('/') == std::string_view::npos) return Status::Error("no slash");
        seen = std::string(text);
        return Status();
      },
      "A pair");
  EXPECT_EQ(flags.usage(), "Usage of prog:\n  -pair A/B\n    \tA pair\n");
  std::string message;
  ASSERT_EQ(flags.parse({"-pair", "1/2"}, &message), ParseOutcome::kOk);
  EXPECT_EQ(seen, "1/2");
  // The same flag set is parsed a second time, so what the first call stored in "seen" is still
  // there.
  ASSERT_EQ(flags.parse({"-pair=12"}, &message), ParseOutcome::kError);
  EXPECT_EQ(message, "invalid value \"12\" for flag -pair: no slash\n" + flags.usage());
  EXPECT_EQ(seen, "1/2");
}

// Options are stored as they are read and not undone on an error: workers is already 7 when -bad
// is refused. After kError the fields may thus hold a mix of parsed values and defaults.
TEST(FlagSetTest, ValuesReadBeforeAnErrorAreKept) {
  FlagSet flags("prog");
  ToolOptions opts;
  opts.define(&flags);
  std::string message;
  ASSERT_EQ(flags.parse({"-workers", "7", "-bad"}, &message), ParseOutcome::kError);
  EXPECT_EQ(opts.workers, 7);
}

}  // namespace
}  // namespace bp
