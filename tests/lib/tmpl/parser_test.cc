// Copyright 2026 The bucketpress Authors.
//
// Parser tables: a template and the tree it parses to, written back as
// template text (so "else if" shows as the nested if it means), or the exact
// load error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tmpl/ast.h"
#include "lib/tmpl/parser.h"
#include "lib/tmpl/set.h"
#include "tests/lib/tmpl/test_records.h"

namespace bp::tmpl::testing {
namespace {

// The parsed page.gohtml written back, then "name=..." for every other
// template of the set; or "error: <message>".
std::string dump(const std::string& text) {
  // Built on the first call and shared by every later one, so rows differ in nothing but their
  // template text.
  static const auto env = makeEnv();
  std::vector<SourceFile> files = {{"page.gohtml", text}};
  auto set = Set::parse(env, files);
  // A load failure becomes part of the returned string, which lets one table compare trees and
  // errors alike.
  if (!set.ok()) return "error: " + set.status().message();
  // The page is looked up without a check, which relies on a successful parse always holding
  // page.gohtml, even when its text is empty, as in the first row of Trees.
  std::string out = toString((*set)->lookup("page.gohtml")->root);
  for (const std::string& name : (*set)->names()) {
    // The page's own tree already leads the output, so it is skipped here. For a page "ab" that
    // defines x as X, this adds " x=X".
    if (name != "page.gohtml") out += " " + name + "=" + toString((*set)->lookup(name)->root);
  }
  return out;
}

// The meaning of want depends on the test: Trees compares it with all of dump's output, while
// Errors leaves out the prefix that every row shares.
struct ParseCase {
  std::string input;
  std::string want;
};

// Literals come back in their source spelling, so 0x1F and 1_000 are not normalised. An "else if"
// gains an extra {{end}} because it is stored as an if inside the else list. A block turns into a
// template call plus a separate definition, and calling a template that is defined nowhere still
// parses. A dash trims only when a space follows it, so {{-3}} is a number. An empty definition
// gives way to a later one with content, which is why x ends up as X.
TEST(ParserTest, Trees) {
  const ParseCase cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"{{.}}", "{{.}}"},
      {"{{ .Title }}", "{{.Title}}"},
      {"{{.A.B.C}}", "{{.A.B.C}}"},
      {"{{$}} {{$.Title}}", "{{$}} {{$.Title}}"},
      {"{{$x := .Title}}{{$x.Size}}", "{{$x := .Title}}{{$x.Size}}"},
      {"{{$x = 1}}", "{{$x = 1}}"},
      {"{{(index .Images 1).Title}}", "{{(index .Images 1).Title}}"},
      {"{{(.MainImage).ImageURL}}", "{{(.MainImage).ImageURL}}"},
      {"{{printf \"%d\" (len .Images) | print}}", "{{printf \"%d\" (len .Images) | print}}"},
      {"{{0x1F}} {{1_000}} {{'a'}} {{-3}} {{+5}} {{.5}} {{1e3}}",
       "{{0x1F}} {{1_000}} {{'a'}} {{-3}} {{+5}} {{.5}} {{1e3}}"},
      {"{{`raw\nstring`}}", "{{`raw\nstring`}}"},
      {"{{true}} {{false}} {{nil | print}}", "{{true}} {{false}} {{nil | print}}"},
      {"{{eq .Title nil}}", "{{eq .Title nil}}"},
      {"{{if .A}}a{{end}}", "{{if .A}}a{{end}}"},
      {"{{if .A}}a{{else}}b{{end}}", "{{if .A}}a{{else}}b{{end}}"},
      {"{{if .A}}a{{else if .B}}b{{else}}c{{end}}",
       "{{if .A}}a{{else}}{{if .B}}b{{else}}c{{end}}{{end}}"},
      {"{{with .A}}a{{else with .B}}b{{end}}", "{{with .A}}a{{else}}{{with .B}}b{{end}}{{end}}"},
      {"{{range .L}}{{.}}{{else}}none{{end}}", "{{range .L}}{{.}}{{else}}none{{end}}"},
      {"{{range $i, $e := .L}}{{$i}}{{$e}}{{end}}", "{{range $i, $e := .L}}{{$i}}{{$e}}{{end}}"},
      {"{{range $e := .L}}{{if $e}}{{break}}{{end}}{{continue}}{{end}}",
       "{{range $e := .L}}{{if $e}}{{break}}{{end}}{{continue}}{{end}}"},
      {"{{range 3}}{{.}}{{end}}", "{{range 3}}{{.}}{{end}}"},
      {"{{template \"x\"}}{{template \"y\" .Title}}", "{{template \"x\"}}{{template \"y\" .Title}}"},
      {"a{{define \"x\"}}X{{end}}b", "ab x=X"},
      {"[{{block \"side\" .}}S{{end}}]", "[{{template \"side\" .}}] side=S"},
      {"{{define \"x\"}}{{end}}{{define \"x\"}}X{{end}}", " x=X"},
      // Trim markers and comments.
      {"a  {{- .A -}}  b", "a{{.A}}b"},
      {"a {{-3}} b", "a {{-3}} b"},
      {"a \n{{- /* c */ -}}\n b", "ab"},
      {"{{/* only a comment */}}", ""},
      {"{{if\n  .A\n}}y{{end}}", "{{if .A}}y{{end}}"},
      // A variable declared in an if is still known to the parser in its
      // else part (it fails only when run).
      {"{{if .A}}{{$y := 1}}{{else}}{{$y}}{{end}}", "{{if .A}}{{$y := 1}}{{else}}{{$y}}{{end}}"},
  };
  // The input is printed on failure, since the written-back tree can differ from it in spacing,
  // trim markers and comments.
  for (const ParseCase& c : cases) EXPECT_EQ(dump(c.input), c.want) << c.input;
}

TEST(ParserTest, Errors) {
  const ParseCase cases[] = {
      // Lexical errors.
      {"{{", "page.gohtml:1: unclosed action"},
      {"{{if\n.A", "page.gohtml:2: unclosed action started at page.gohtml:1"},
      {"{{\"a}}", "page.gohtml:1: unterminated quoted string"},
      {"{{\"a\nb\"}}", "page.gohtml:1: unterminated quoted string"},
      {"{{`a}}", "page.gohtml:1: unterminated raw quoted string"},
      {"{{'a}}", "page.gohtml:1: unterminated character constant"},
      {"{{/* x", "page.gohtml:1: unclosed comment"},
      {"{{/* x */ .A}}", "page.gohtml:1: comment ends before closing delimiter"},
      {"{{(1}}", "page.gohtml:1: unclosed left paren"},
      // The lexer passes a stray ")" on, and the parser names it.
      {"{{1)}}", "page.gohtml:1: unexpected \")\" in command"},
      {"{{.A:}}", "page.gohtml:1: expected :="},
      {"{{.Title-}}", "page.gohtml:1: bad character U+002D '-'"},
      {"{{\x01}}", "page.gohtml:1: unrecognized character in action: U+0001"},
      {"{{\xff}}", "page.gohtml:1: unrecognized character in action: U+FFFD '\xef\xbf\xbd'"},
      {"{{1a}}", "page.gohtml:1: bad number syntax: \"1a\""},
      {"{{1+2}}", "page.gohtml:1: bad number syntax: \"1+2\""},
      // Literals.
      {"{{0xi}}", "page.gohtml:1: illegal number syntax: \"0xi\""},
      {"{{1e}}", "page.gohtml:1: illegal number syntax: \"1e\""},
      {"{{1__0}}", "page.gohtml:1: illegal number syntax: \"1__0\""},
      {"{{99999999999999999999}}", "page.gohtml:1: integer overflow: \"99999999999999999999\""},
      {"{{\"\\q\"}}", "page.gohtml:1: invalid syntax"},
      {"{{\"\\'\"}}", "page.gohtml:1: invalid syntax"},
      {"{{'ab'}}", "page.gohtml:1: malformed character constant: 'ab'"},
      {"{{\"x\".A}}", "page.gohtml:1: unexpected . after term \"\\\"x\\\"\""},
      {"{{nil.A}}", "page.gohtml:1: unexpected . after term \"nil\""},
      // Structure.
      {"x\n{{end}}", "page.gohtml:2: unexpected {{end}}"},
      {"{{else}}", "page.gohtml:1: unexpected {{else}}"},
      {"{{if .A}}\n{{else}}\n{{else}}{{end}}", "page.gohtml:3: expected end; found {{else}}"},
      {"{{if .A}}", "page.gohtml:1: unexpected EOF"},
      {"{{range .A}}{{else}}{{break}}{{end}}", "page.gohtml:1: {{break}} outside {{range}}"},
      {"{{continue}}", "page.gohtml:1: {{continue}} outside {{range}}"},
      {"{{range .A}}{{break 1}}{{end}}", "page.gohtml:1: unexpected \"1\" in {{break}}"},
      {"{{range .A}}{{template \"t\"}}{{end}}{{define \"t\"}}{{break}}{{end}}",
       "page.gohtml:1: {{break}} outside {{range}}"},
      {"{{define \"a\"}}{{define \"b\"}}{{end}}{{end}}", "page.gohtml:1: unexpected <define> in command"},
      {"{{define \"a\"}}x{{else}}{{end}}", "page.gohtml:1: unexpected {{else}} in define clause"},
      {"{{define .A}}{{end}}", "page.gohtml:1: unexpected \".A\" in define clause"},
      {"{{template .X}}", "page.gohtml:1: unexpected \".X\" in template clause"},
      {"{{template \"a\" | print}}", "page.gohtml:1: unexpected \"|\" in template clause"},
      {"{{with .A}}{{else if .B}}{{end}}", "page.gohtml:1: unexpected <if> in input"},
      {"{{if}}", "page.gohtml:1: missing value for if"},
      {"{{range}}", "page.gohtml:1: missing value for range"},
      {"{{()}}", "page.gohtml:1: missing value for parenthesized pipeline"},
      {"{{.A | 1}}", "page.gohtml:1: non executable command in pipeline stage 2"},
      {"{{.A | .B | \"c\"}}", "page.gohtml:1: non executable command in pipeline stage 3"},
      {"{{.A ^ .B}}", "page.gohtml:1: unexpected \"^\" in operand"},
      {"{{print if}}", "page.gohtml:1: unexpected <if> in operand"},
      // Names.
      {"{{nofunc}}", "page.gohtml:1: function \"nofunc\" not defined"},
      {"{{\xc3\xa9t\xc3\xa9}}", "page.gohtml:1: function \"\xc3\xa9t\xc3\xa9\" not defined"},
      {"{{$y}}", "page.gohtml:1: undefined variable \"$y\""},
      {"{{with $x := 1}}{{end}}{{$x}}", "page.gohtml:1: undefined variable \"$x\""},
      {"{{$x := 1}}{{define \"t\"}}{{$x}}{{end}}", "page.gohtml:1: undefined variable \"$x\""},
      {"{{range $a, $b, $c := .L}}{{end}}", "page.gohtml:1: too many declarations in range"},
      {"{{range $a, 1}}{{end}}", "page.gohtml:1: range can only initialize variables"},
      {"{{with $a, $b := .L}}{{end}}", "page.gohtml:1: too many declarations in with"},
      {"{{define \"x\"}}1{{end}}{{define \"x\"}}2{{end}}",
       "page.gohtml:1: template: multiple definition of template \"x\""},
      {"{{define \"page.gohtml\"}}1{{end}}2",
       "page.gohtml:1: template: multiple definition of template \"page.gohtml\""},
  };
  // Every load error starts as the language's do.
  for (const ParseCase& c : cases) {
    // dump puts "error: " in front of a message that itself begins with "template: ", so the rows
    // start at the file name. For "{{" the full text is "error: template: page.gohtml:1: unclosed
    // action".
    EXPECT_EQ(dump(c.input), "error: template: " + c.want) << c.input;
  }
}

// Deep input has to end in an ordinary load error rather than exhaust the stack of a recursive
// parser.
TEST(ParserTest, NestingDeeperThanTheLimitIsAnError) {
  // Built from the constant, so the expected text follows when the limit changes.
  const std::string tooDeep = "template nesting exceeds " + std::to_string(kMaxParseDepth) + " levels";
  // Joins n copies of s; an n of zero or less gives an empty string.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Within the limit.
  int ok = kMaxParseDepth / 2 - 1;
  // Searching backwards from position 0 can match only at the very start, so npos means that dump
  // returned a tree and not an error. A successful dump also writes the tree back, so toString has
  // to cope with this depth as well.
  EXPECT_EQ(dump(repeat("{{if 1}}", ok) + "x" + repeat("{{end}}", ok)).rfind("error", 0),
            std::string::npos);
  // Far beyond it: nested actions, parentheses, else-if chains, blocks.
  for (const std::string& deep :
       {repeat("{{if 1}}", 100000), repeat("{{range .L}}", 100000), repeat("{{with 1}}", 5000) + "x",
        "{{if 0}}" + repeat("{{else if 0}}", 100000) + "{{end}}",
        repeat("{{block \"b\" 1}}", 100000), "{{" + repeat("(", 100000) + "1" + repeat(")", 100000) + "}}"}) {
    // Several of these inputs never close what they open, so the depth check must stop the parse
    // before the end of the text is reached; otherwise the message would be about an unexpected
    // EOF. The {{with 1}} input has just 5000 levels, so the limit has to stay low enough to be
    // hit within them. In the else-if chain each link nests one level deeper although a single
    // {{end}} closes them all.
    std::string got = dump(deep);
    // The message is searched for the limit text, so its position prefix does not matter. Only the
    // first 200 characters are shown on failure, because an input that parsed after all would be
    // written back at its full length, which is hundreds of thousands of characters for most of
    // them.
    EXPECT_NE(got.find(tooDeep), std::string::npos) << got.substr(0, 200);
  }
}

}  // namespace
}  // namespace bp::tmpl::testing
