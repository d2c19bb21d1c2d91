// Copyright 2026 The bucketpress Authors.
//
// Execution beyond the example table: maps with entries, variable
// lifetimes, the limits that keep a hostile template from crashing the
// process, inputs that are not valid UTF-8, a deterministic fuzz of token
// soup, and one set rendered from several threads at once.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/tmpl/set.h"
#include "tests/lib/tmpl/test_records.h"

namespace bp::tmpl::testing {
namespace {

class ExecTest : public ::testing::Test {
 protected:
  ExecTest() : env_(makeEnv()), a_(dataA()) {
    a_.SchemaMap = {{"b", "2"}, {"a", "1"}};
  }

  // Loads `files` (page.gohtml first) and renders page.gohtml with data A;
  // returns the output or "error: <message>".
  std::string render(std::vector<SourceFile> files, const ExecLimits& limits = ExecLimits()) {
    auto set = Set::parse(env_, files);
    if (!set.ok()) return "error: " + set.status().message();
    std::string out;
    StringSink sink(&out);
    Status s = (*set)->execute("page.gohtml", env_->types.valueOf(a_), sink, limits);
    if (!s.ok()) return "error: " + s.message();
    return out;
  }
  std::string render(const std::string& page, const ExecLimits& limits = ExecLimits()) {
    return render(std::vector<SourceFile>{{"page.gohtml", page}}, limits);
  }

  std::shared_ptr<const Env> env_;
  ArticleData a_;
};

TEST_F(ExecTest, MapWithEntries) {
  struct {
    std::string page, want;
  } cases[] = {
      {"{{range $k, $v := .SchemaMap}}{{$k}}={{$v}};{{end}}", "a=1;b=2;"},
      {"{{range .SchemaMap}}{{.}}{{end}}", "12"},
      {"{{.SchemaMap.a}} {{index .SchemaMap \"b\"}} {{len .SchemaMap}} {{.SchemaMap}}",
       "1 2 2 map[a:1 b:2]"},
      {"{{if .SchemaMap}}y{{end}} {{.SchemaMap.zz}} {{index .SchemaMap \"zz\"}}",
       "y <no value> <no value>"},
      {"{{.SchemaMap.a \"x\"}}",
       "error: template: page.gohtml:1:12: executing \"page.gohtml\" at <.SchemaMap.a>: a is not a "
       "method but has arguments"},
      {"{{index .SchemaMap 1}}",
       "error: template: page.gohtml:1:2: executing \"page.gohtml\" at <index .SchemaMap 1>: error "
       "calling index: value has type int; should be string"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.page), c.want) << c.page;
}

TEST_F(ExecTest, VariablesAndComputedValuesLiveAsLongAsTheirScope) {
  struct {
    std::string page, want;
  } cases[] = {
      // A computed text held by a variable outlives the loop that reads it.
      {"{{$s := printf \"%s-%d\" \"x\" 1}}{{range .Images}}{{$s}}{{end}}{{$s}}", "x-1x-1x-1x-1"},
      {"{{with $p := print \"a\" \"b\"}}{{$p}}{{.}}{{end}}", "abab"},
      // Assignment in a range head keeps the last index and element.
      {"{{$i := 0}}{{$e := 0}}{{range $i, $e = .Images}}{{end}}{{$i}}{{$e.Title}}", "2C"},
      // A template call's pipeline may declare a variable of the caller.
      {"{{define \"t\"}}[{{.}}]{{end}}{{template \"t\" $x := 1}}{{$x}}", "[1]1"},
      // Slices are views: slicing a slice, then indexing it.
      {"{{(index (slice (slice .Images 1) 1) 0).Title}}", "C"},
      // A continue in the else part of an inner range goes to the outer
      // range's next element.
      {"{{range .Images}}{{range $.AdditionalImages}}{{else}}{{continue}}{{end}}{{.Title}}{{end}}",
       "ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.page), c.want) << c.page;
}

TEST_F(ExecTest, RecursionStopsWithAnError) {
  for (const auto& files : std::vector<std::vector<SourceFile>>{
           {{"page.gohtml", "{{template \"page.gohtml\" .}}"}},
           {{"page.gohtml", "{{template \"a\" .}}"},
            {"lib.gohtml", "{{define \"a\"}}x{{template \"b\" .}}{{end}}{{define \"b\"}}{{template \"a\" .}}{{end}}"}},
           {{"page.gohtml",
             "{{define \"r\"}}{{if 1}}{{with 1}}{{range 1}}{{template \"r\"}}{{end}}{{end}}{{end}}{{end}}"
             "{{template \"r\"}}"}}}) {
    std::string got = render(files);
    EXPECT_EQ(got.rfind("error: ", 0), 0u);
    EXPECT_NE(got.find("exceeded maximum template depth"), std::string::npos) << got;
  }
  // A caller's smaller limit is named in the message.
  std::string countdown =
      "{{define \"r\"}}{{if lt . 100}}{{template \"r\" (add . 1)}}{{else}}{{.}}{{end}}{{end}}"
      "{{template \"r\" 0}}";
  EXPECT_EQ(render(countdown), "100");
  ExecLimits shallow;
  shallow.maxTemplateDepth = 50;
  EXPECT_EQ(render(countdown, shallow),
            "error: template: page.gohtml:1:40: executing \"r\" at <{{template \"r\" (add . 1)}}>: "
            "exceeded maximum template depth (50)");
}

TEST_F(ExecTest, OutputIsLimited) {
  ExecLimits small;
  small.maxOutputBytes = 10;
  EXPECT_EQ(render("{{range 100}}x{{end}}", small),
            "error: template: page.gohtml:1:8: executing \"page.gohtml\" at <100>: output exceeds 10 "
            "bytes");
  EXPECT_EQ(render("{{range 10}}x{{end}}", small), "xxxxxxxxxx");
  // Go stops reading a width once it passes a million; such a verb is lost.
  EXPECT_EQ(render("{{printf \"%1000000d\" 1}}").size(), 1000000u);
  EXPECT_EQ(render("{{printf \"%20000000d\" 1}}"), "%!(NOVERB)%!(EXTRA int=1)");
}

// A text function appends to the output itself when the sink is a string
// and the action prints its result at once; anywhere else, or through any
// other sink, its result is a value. Both ways must give the same page or
// the same error, the output limit included.
TEST_F(ExecTest, AppendingFunctionsActAlikeThroughEverySink) {
  // Writes as a StringSink does, but offers no string to append to.
  class PlainSink : public StringSink {
   public:
    using StringSink::StringSink;
    std::string* buffer() override { return nullptr; }
  };
  auto renderThrough = [&](bool direct, const std::string& page, const ExecLimits& limits) {
    std::vector<SourceFile> files = {{"page.gohtml", page}};
    auto set = Set::parse(env_, files);
    if (!set.ok()) return "error: " + set.status().message();
    std::string out;
    StringSink stringSink(&out);
    PlainSink plainSink(&out);
    Sink& sink = direct ? static_cast<Sink&>(stringSink) : plainSink;
    Status s = (*set)->execute("page.gohtml", env_->types.valueOf(a_), sink, limits);
    if (!s.ok()) return "error: " + s.message();
    return out;
  };
  ExecLimits small;
  small.maxOutputBytes = 12;
  struct {
    std::string page;
    ExecLimits limits;
    std::string want;
  } cases[] = {
      {"a{{repeat \"ab\" 3}}b", {}, "aabababb"},
      // Not printed at once: a declaration, a pipeline, an argument.
      {"{{$x := repeat \"x\" 2}}[{{$x}}]", {}, "[xx]"},
      {"{{repeat \"x\" 2 | printf \"%s!\"}}", {}, "xx!"},
      {"{{len (repeat \"x\" 4)}}", {}, "4"},
      {"{{range .Images}}{{repeat .Title 2}}{{end}}", {}, "AABBCC"},
      {"a{{repeat \"x\" -1}}",
       {},
       "error: template: page.gohtml:1:3: executing \"page.gohtml\" at <repeat \"x\" -1>: error "
       "calling repeat: negative count"},
      {"{{repeat \"x\"}}",
       {},
       "error: template: page.gohtml:1:2: executing \"page.gohtml\" at <repeat>: wrong number of "
       "args for repeat: want 2 got 1"},
      // Text a function made counts once as built and once as written.
      {"{{repeat \"x\" 6}}", small, "xxxxxx"},
      {"{{repeat \"x\" 7}}",
       small,
       "error: template: page.gohtml:1:2: executing \"page.gohtml\" at <{{repeat \"x\" 7}}>: "
       "output exceeds 12 bytes"},
      {"abcdefg{{repeat \"x\" 6}}",
       small,
       "error: template: page.gohtml:1:9: executing \"page.gohtml\" at <repeat \"x\" 6>: error "
       "calling repeat: output exceeds 12 bytes"},
      {"{{range 4}}{{repeat \"x\" 2}}{{end}}",
       small,
       "error: template: page.gohtml:1:13: executing \"page.gohtml\" at <repeat \"x\" 2>: error "
       "calling repeat: output exceeds 12 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renderThrough(true, c.page, c.limits), c.want) << c.page;
    EXPECT_EQ(renderThrough(false, c.page, c.limits), c.want) << c.page;
  }
}

TEST_F(ExecTest, StepsAreLimitedWhenAsked) {
  // A loop that writes nothing still ends once its step budget is spent.
  ExecLimits few;
  few.maxSteps = 1000;
  EXPECT_EQ(render("{{range 1000000000000}}{{end}}", few),
            "error: template: page.gohtml:1:8: executing \"page.gohtml\" at <1000000000000>: "
            "exceeded maximum of 1000 execution steps");
  EXPECT_EQ(render("{{range 10}}{{.}}{{end}}", few), "0123456789");
}

TEST_F(ExecTest, SinkFailureFailsTheRender) {
  class FullSink : public Sink {
   public:
    bool write(std::string_view) override { return false; }
    std::string error() const override { return "disk full"; }
  } sink;
  std::vector<SourceFile> files = {{"page.gohtml", "x"}};
  auto set = Set::parse(env_, files);
  ASSERT_TRUE(set.ok());
  Status s = (*set)->execute("page.gohtml", Value(), sink);
  EXPECT_EQ(s.message(),
            "template: page.gohtml:1:0: executing \"page.gohtml\" at <x>: error writing output: disk "
            "full");
}

TEST_F(ExecTest, InvalidUtf8) {
  a_.Title = "\xff\xfe";
  struct {
    std::string page, want;
  } cases[] = {
      // Text outside actions and field values pass through byte for byte.
      {"a\xff{{.Title}}\xc3", "a\xff\xff\xfe\xc3"},
      {"{{len .Title}} {{index .Title 0}}", "2 255"},
      {"{{printf \"%q|%x|%.1s|%5s|\" .Title .Title .Title .Title}}",
       "\"\\xff\\xfe\"|fffe|\xff|   \xff\xfe|"},
      {"{{js .Title}}|{{urlquery .Title}}|{{html .Title}}", "\xff\xfe|%FF%FE|\xff\xfe"},
      // A raw invalid byte inside a quoted literal reads as U+FFFD; the
      // escape \xff is the byte itself.
      {"{{\"\xff\"}}|{{\"\\xff\" | len}}", "\xef\xbf\xbd|1"},
      {"{{html \"\\x00\"}}", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.page), c.want) << c.page;
}

// Indexing a text gives a byte, a uint8: it prints, compares and counts as
// an integer, but an int parameter refuses it.
TEST_F(ExecTest, BytesAreUint8) {
  struct {
    std::string page, want;
  } cases[] = {
      {"{{$b := index .Title 0}}{{$b}} {{printf \"%T %v %#v %c %q %x\" $b $b $b $b $b $b}}",
       "66 uint8 66 0x42 B 'B' 42"},
      {"{{$b := index .Title 0}}{{eq $b 66}} {{lt $b 67}} {{ne 66 $b}} {{index .Images (index \"\\x01\" 0)}}",
       "true true false {b.jpg B}"},
      {"{{range index \"\\x02\" 0}}{{printf \"%T\" .}};{{end}}", "uint8;uint8;"},
      {"{{printf \"%d\" (index .Title 0)}} {{printf \"%s\" (index .Title 0)}}", "66 %!s(uint8=66)"},
      {"{{len (index .Title 0)}}",
       "error: template: page.gohtml:1:2: executing \"page.gohtml\" at <len (index .Title 0)>: error "
       "calling len: len of type uint8"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.page), c.want) << c.page;
}

// Random token soup must load or fail cleanly, and render or fail cleanly.
TEST_F(ExecTest, TokenSoupNeverCrashes) {
  const char* tokens[] = {
      "{{", "}}", "{{- ", " -}}", "if ", "else ", "end", "range ", "with ", "define ",
      "template ", "block ", "break", "continue", "\"x\"", "\"t\"", "`r`", "'a'", ".Title",
      ".Images", ".MainImage", ".SchemaMap", ".Nope", "$", "$x", "$i", ":=", "=", "|", "(", ")",
      " ", "\n", "1", "-1", "0", "1.5", "3", "nil", "true", "printf", "\"%d%s%v\"", "index",
      "slice", "len", "and", "or", "not", "eq", "lt", "print", "html", "js", "urlquery", "call",
      "add", ".", ",", "/*", "*/", "\xff", "\xc3\xa9", "0x1p-2", "1e400", "99999999999999999999",
      "2i", "1+2i", "0xi",
      "{{template \"page.gohtml\" .}}", "{{define \"t\"}}", "{{template \"t\" .}}", "{{end}}",
  };
  std::mt19937 rng(20260314);
  std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  int loaded = 0;
  // Recursion to the full depth is tested elsewhere; here it would only
  // make the test slow.
  ExecLimits limits;
  limits.maxTemplateDepth = 1000;
  for (int i = 0; i < 5000; ++i) {
    std::string page;
    for (int n = length(rng); n > 0; --n) page += tokens[pick(rng)];
    std::string got = render(page, limits);
    if (got.rfind("error: template: page.gohtml:", 0) != 0) ++loaded;
  }
  EXPECT_GT(loaded, 0);
}

TEST(ConcurrencyTest, OneSetRenderedFromManyThreads) {
  auto env = makeEnv();
  std::vector<SourceFile> files = {
      {"page.gohtml",
       "{{template \"head\" .}}{{range $i, $e := .Images}}{{add $i 1}}:{{printf \"%q\" $e.Title}} "
       "{{end}}{{with .MainImage}}{{renderImageWithCaption . \"bento\"}}{{end}}"
       "{{$s := htmlEscape .SiteName}}{{range .RelatedArticles}}{{$s}}/{{.Slug}} {{end}}"},
      {"head.gohtml", "{{define \"head\"}}<title>{{.Title}}</title>{{end}}"},
  };
  auto set = Set::parse(env, files);
  ASSERT_TRUE(set.ok()) << set.status().message();
  std::vector<ArticleData> pages(8, dataA());
  for (size_t i = 0; i < pages.size(); ++i) pages[i].Title = "Page " + std::to_string(i);
  auto renderOne = [&](const ArticleData& d) {
    std::string out;
    StringSink sink(&out);
    Status s = (*set)->execute("page.gohtml", env->types.valueOf(d), sink);
    return s.ok() ? out : s.message();
  };
  std::vector<std::string> want;
  for (const ArticleData& d : pages) want.push_back(renderOne(d));
  EXPECT_NE(want[0].find("<title>Page 0</title>1:\"A\" 2:\"B\" 3:\"C\" <figure"), std::string::npos);

  std::vector<int> mismatches(pages.size(), 0);
  {
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < pages.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < 300; ++k) {
          size_t p = (t + k) % pages.size();
          if (renderOne(pages[p]) != want[p]) ++mismatches[t];
        }
      });
    }
  }
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace bp::tmpl::testing
