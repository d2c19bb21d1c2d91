// Copyright 2026 The bucketpress Authors.
//
// The template language by example, construct by construct: each row is a
// set of files, the data it is rendered with (A, B, I, none, or the text
// "x"), and either the exact output or the kind of error and the failure its
// message must name. "↵" in a row stands for a line feed.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/tmpl/set.h"
#include "tests/lib/tmpl/test_records.h"

namespace bp::tmpl::testing {
namespace {

// Runs a template language through parsing and execution and checks what comes out. Each row's
// files become SourceFile entries, Set::parse builds a set from them against a shared environment,
// and execute renders one named template with the row's data into a string. The first test
// compares output exactly but errors only by their opening and one phrase; the second compares
// entire error messages, positions included. Both tables write line feeds as a visible mark, which
// unmark replaces before the parser sees the text.
enum DataSet { kNil, kA, kB, kI, kX };
// The stage matters as much as the message. kLoadError means Set::parse itself must refuse the
// files, so nothing is rendered; kRenderError means the set must load and then fail in execute.
// Similar mistakes can fall on either side: reading an unknown variable, as in {{$y}}, is refused
// at load (row 37), while assigning to one, as in {{$x = 1}}, loads and fails only when it runs
// (row 38).
enum Want { kOutput, kLoadError, kRenderError };

// Rows are brace-initialised by position, so the order of these fields is the order of the values
// in the table. A new field belongs at the end with a default, as render has; anywhere else, the
// existing rows would have to change with it.
struct Case {
  // Serves only to name the row in failure traces. Nothing looks a row up by it or checks that the
  // numbers are unique or in order.
  int num;
  // Where two files define the same template, the results follow the order of the file names, not
  // of this list. Rows 107 and 108 both list page.gohtml first, yet "side" from theme.gohtml
  // replaces the page's default and "side" from a.gohtml does not, as "a" sorts before "page" and
  // "theme" after it. A blank definition replaces nothing: in row 105 b.gohtml defines "x" with
  // only spaces and a comment, so the A from a.gohtml stays.
  std::vector<std::pair<std::string, std::string>> files;
  DataSet data;
  Want want;
  // An error fragment is searched for as it stands, without unmark, so it can't contain the line
  // feed mark. Expected output does go through unmark and must match from the first byte to the
  // last.
  std::string expected;  // the output, or text the error message must hold
  // The template to execute, placed last so that rows can leave it out. Row 112 names one that the
  // set doesn't hold. Row 113 names ok.gohtml, which has nothing wrong in it, but the unknown
  // function in page.gohtml already fails the load: one bad file keeps the whole set from loading.
  std::string render = "page.gohtml";
};

// Takes its argument by value and edits that copy, so the constant tables stay as written. Text
// without a mark comes back unchanged.
std::string unmark(std::string s) {
  // The mark takes three bytes in UTF-8 and the line feed one, so the byte columns in error
  // messages hold for the replaced text, not for the row as it is typed. A template that needs the
  // arrow itself can't be written in these tables.
  const std::string mark = "↵";
  // The search goes on one byte past the line feed just written. With two marks side by side, the
  // first is found at 0 and shrinks to one byte, which moves the second to 1, exactly where the
  // next search begins.
  for (size_t p = s.find(mark); p != std::string::npos; p = s.find(mark, p + 1)) {
    s.replace(p, mark.size(), "\n");
  }
  return s;
}

// The raw strings end in )T" because templates hold quotes and parentheses of their own. A piped
// value becomes the last argument: in row 51 add 1 2 gives 3, add 3 with that 3 gives 6, and %03d
// prints 006. In row 40 := inside the if makes a new $x that prints 2, and the outer one then
// prints 1, hence 21; row 39 uses = and changes the outer one. In row 8 {{- removes the feed and
// spaces before it, so each pass prints one feed, two spaces and one item.
const std::vector<Case> kCases = {
    // Text, comments, trim markers
    {1, {{"page.gohtml", R"T(a{{/* x */}}b{{/* line1↵line2 */}}c)T"}}, kNil, kOutput, R"T(abc)T"},
    {2, {{"page.gohtml", R"T(a {{- /* note */ -}} b)T"}}, kNil, kOutput, R"T(ab)T"},
    {3, {{"page.gohtml", R"T([ {{- "x" -}} ])T"}}, kNil, kOutput, R"T([x])T"},
    {4, {{"page.gohtml", R"T([ {{- "x"}} ])T"}}, kNil, kOutput, R"T([x ])T"},
    {5, {{"page.gohtml", R"T([↵  {{"x" -}}↵  ])T"}}, kNil, kOutput, R"T([↵  x])T"},
    {6, {{"page.gohtml", R"T([ {{"a"}} {{- "b"}} ])T"}}, kNil, kOutput, R"T([ ab ])T"},
    {7, {{"page.gohtml", R"T([{{-3}}] [ {{- 3}}] {{23 -}} < {{- 45}})T"}}, kNil, kOutput, R"T([-3] [3] 23<45)T"},
    {8, {{"page.gohtml", R"T(<ul>↵  {{- range .Images}}↵  <li>{{.Title}}</li>↵  {{- end}}↵</ul>)T"}}, kA, kOutput, R"T(<ul>↵  <li>A</li>↵  <li>B</li>↵  <li>C</li>↵</ul>)T"},
    {9, {{"page.gohtml", R"T({{if true -}}↵   yes↵{{- end}})T"}}, kNil, kOutput, R"T(yes)T"},
    {10, {{"page.gohtml", R"T({{ /* c */ }})T"}}, kNil, kLoadError, R"T(unexpected "/" in command)T"},
    {11, {{"page.gohtml", R"T({{/* c */ }})T"}}, kNil, kLoadError, R"T(comment ends before closing delimiter)T"},
    {12, {{"page.gohtml", R"T({{/* a /* b */ c */}})T"}}, kNil, kLoadError, R"T(comment ends before closing delimiter)T"},
    {13, {{"page.gohtml", R"T({{.Title-}})T"}}, kA, kLoadError, R"T(bad character U+002D '-')T"},
    {14, {{"page.gohtml", R"T({{if↵  .HasRelated}}y{{end}})T"}}, kA, kOutput, R"T(y)T"},
    {15, {{"page.gohtml", R"T({{"a)T"}}, kNil, kLoadError, R"T(unterminated quoted string)T"},
    // Literals
    {16, {{"page.gohtml", R"T({{"a\x41\u00e9\""}})T"}}, kNil, kOutput, R"T(aAé")T"},
    {17, {{"page.gohtml", R"T({{`a\n{{b`}})T"}}, kNil, kOutput, R"T(a\n{{b)T"},
    {18, {{"page.gohtml", R"T({{'a'}} {{'\n'}})T"}}, kNil, kOutput, R"T(97 10)T"},
    {19, {{"page.gohtml", R"T({{0x1F}} {{0o17}} {{017}} {{0b101}} {{1_000}} {{-7}})T"}}, kNil, kOutput, R"T(31 15 15 5 1000 -7)T"},
    {20, {{"page.gohtml", R"T({{1.5}} {{1e3}} {{1.0}} {{.5}} {{0x1p-2}} {{1e6}})T"}}, kNil, kOutput, R"T(1.5 1000 1 0.5 0.25 1e+06)T"},
    {21, {{"page.gohtml", R"T({{true}} {{false}})T"}}, kNil, kOutput, R"T(true false)T"},
    {22, {{"page.gohtml", R"T({{nil}})T"}}, kNil, kRenderError, R"T(nil is not a command)T"},
    {23, {{"page.gohtml", R"T({{1a}})T"}}, kNil, kLoadError, R"T(bad number syntax: "1a")T"},
    {24, {{"page.gohtml", R"T({{"\'"}})T"}}, kNil, kLoadError, R"T(invalid syntax)T"},
    // Fields, map keys, variables
    {25, {{"page.gohtml", R"T({{.Title}}|{{.MainImage.Title}}|{{(index .Images 1).ImageURL}}|{{(.MainImage).ImageURL}})T"}}, kA, kOutput, R"T(Blue Kitchen Ideas|A|b.jpg|a.jpg)T"},
    {26, {{"page.gohtml", R"T({{.Nope}})T"}}, kA, kRenderError, R"T(can't evaluate field Nope in type ArticleData)T"},
    {27, {{"page.gohtml", R"T({{.title}})T"}}, kA, kRenderError, R"T(can't evaluate field title)T"},
    {28, {{"page.gohtml", R"T({{.Title.Size}})T"}}, kA, kRenderError, R"T(can't evaluate field Size in type string)T"},
    {29, {{"page.gohtml", R"T({{.Images.Title}})T"}}, kA, kRenderError, R"T(can't evaluate field Title in type []Image)T"},
    {30, {{"page.gohtml", R"T({{.MainImage.Title}})T"}}, kB, kRenderError, R"T(nil pointer evaluating *Image.Title)T"},
    {31, {{"page.gohtml", R"T({{.MainImage.Nope}})T"}}, kB, kRenderError, R"T(can't evaluate field Nope in type *Image)T"},
    {32, {{"page.gohtml", R"T([{{.SchemaMap.color}}][{{.SchemaMap.a.b}}])T"}}, kA, kOutput, R"T([<no value>][<no value>])T"},
    {33, {{"page.gohtml", R"T({{.Title "x"}})T"}}, kA, kRenderError, R"T(Title has arguments but cannot be invoked as function)T"},
    {34, {{"page.gohtml", R"T({{"x" | .Title}})T"}}, kA, kRenderError, R"T(Title has arguments but cannot be invoked as function)T"},
    {35, {{"page.gohtml", R"T({{range .RelatedArticles}}{{.Slug}}@{{$.SiteName}};{{end}})T"}}, kA, kOutput, R"T(s1@Home & Garden;s2@Home & Garden;)T"},
    {36, {{"page.gohtml", R"T({{$x := .Title}}[{{$x}}])T"}}, kA, kOutput, R"T([Blue Kitchen Ideas])T"},
    {37, {{"page.gohtml", R"T({{$y}})T"}}, kA, kLoadError, R"T(undefined variable "$y")T"},
    {38, {{"page.gohtml", R"T({{$x = 1}})T"}}, kA, kRenderError, R"T(undefined variable: $x)T"},
    {39, {{"page.gohtml", R"T({{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}})T"}}, kNil, kOutput, R"T(2)T"},
    {40, {{"page.gohtml", R"T({{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}})T"}}, kNil, kOutput, R"T(21)T"},
    {41, {{"page.gohtml", R"T({{$x := 1}}{{$x := "two"}}{{$x}} {{$x = 3}}{{$x}})T"}}, kNil, kOutput, R"T(two 3)T"},
    {42, {{"page.gohtml", R"T({{$last := ""}}{{range .Images}}{{$last = .Title}}{{end}}{{$last}})T"}}, kA, kOutput, R"T(C)T"},
    {43, {{"page.gohtml", R"T({{range $i, $e := .Images}}{{$i := 5}}{{$i}}{{end}})T"}}, kA, kOutput, R"T(555)T"},
    {44, {{"page.gohtml", R"T({{range .Images}}{{$t := .Title}}{{end}}{{$t}})T"}}, kA, kLoadError, R"T(undefined variable "$t")T"},
    {45, {{"page.gohtml", R"T({{with $m := .MainImage}}{{$m.Title}}/{{.ImageURL}}{{end}})T"}}, kA, kOutput, R"T(A/a.jpg)T"},
    {46, {{"page.gohtml", R"T({{with $x := .ContentBody}}full{{else}}[{{$x}}]{{end}})T"}}, kA, kOutput, R"T([])T"},
    {47, {{"page.gohtml", R"T({{$x := .MainImage}}{{$x.Title}})T"}}, kB, kRenderError, R"T(nil pointer evaluating *Image.Title)T"},
    {48, {{"page.gohtml", R"T({{$x := 1}}{{template "t"}}{{define "t"}}{{$x}}{{end}})T"}}, kNil, kLoadError, R"T(undefined variable "$x")T"},
    // Pipelines and parentheses
    {49, {{"page.gohtml", R"T({{"put" | printf "%s%s" "out"}} {{"x" | printf}})T"}}, kNil, kOutput, R"T(output x)T"},
    {50, {{"page.gohtml", R"T({{.Title | len}} {{.Images | len | printf "%d images"}})T"}}, kA, kOutput, R"T(18 3 images)T"},
    {51, {{"page.gohtml", R"T({{add 1 2 | add 3 | printf "%03d"}})T"}}, kNil, kOutput, R"T(006)T"},
    {52, {{"page.gohtml", R"T({{printf "%s-%s" (print "a" "b") "c"}})T"}}, kNil, kOutput, R"T(ab-c)T"},
    {53, {{"page.gohtml", R"T({{len (slice .Images 1)}} {{(index .RelatedArticles 1).Slug}})T"}}, kA, kOutput, R"T(2 s2)T"},
    {54, {{"page.gohtml", R"T({{if (eq .Title "x") | not}}y{{end}})T"}}, kA, kOutput, R"T(y)T"},
    {55, {{"page.gohtml", R"T({{.Images | slice 1}})T"}}, kA, kRenderError, R"T(can't handle 1 for arg of type []Image)T"},
    {56, {{"page.gohtml", R"T({{"x" | "y"}})T"}}, kNil, kLoadError, R"T(non executable command in pipeline stage 2)T"},
    {57, {{"page.gohtml", R"T({{1 2}})T"}}, kNil, kRenderError, R"T(can't give argument to non-function 1)T"},
    {58, {{"page.gohtml", R"T({{(len .Images).X}})T"}}, kA, kRenderError, R"T(can't evaluate field X in type int)T"},
    // if / else if / else
    {59, {{"page.gohtml", R"T({{if .HasRelated}}R{{else}}N{{end}})T"}}, kA, kOutput, R"T(R)T"},
    {60, {{"page.gohtml", R"T({{if .HasRelated}}R{{else}}N{{end}})T"}}, kB, kOutput, R"T(N)T"},
    {61, {{"page.gohtml", R"T({{if eq (len .Images) 0}}none{{else if eq (len .Images) 1}}one{{else if lt (len .Images) 3}}few{{else}}many{{end}})T"}}, kA, kOutput, R"T(many)T"},
    {62, {{"page.gohtml", R"T({{if eq (len .Images) 0}}none{{else if eq (len .Images) 1}}one{{else if lt (len .Images) 3}}few{{else}}many{{end}})T"}}, kB, kOutput, R"T(none)T"},
    {63, {{"page.gohtml", R"T({{if .MainImage}}img{{else}}noimg{{end}} {{if .SchemaMap}}m{{else}}nomap{{end}} {{if .ContentBody}}c{{else}}noc{{end}} {{if .AdditionalImages}}ai{{else}}noai{{end}})T"}}, kB, kOutput, R"T(noimg nomap noc noai)T"},
    {64, {{"page.gohtml", R"T({{if 0}}a{{else}}b{{end}}{{if "0"}}c{{end}}{{if " "}}d{{end}}{{if -1}}e{{end}}{{if 0.0}}f{{end}}{{if .SchemaMap.k}}g{{end}})T"}}, kA, kOutput, R"T(bcde)T"},
    {65, {{"page.gohtml", R"T({{if .}}set{{else}}unset{{end}})T"}}, kNil, kOutput, R"T(unset)T"},
    {66, {{"page.gohtml", R"T({{if and .MainImage .MainImage.Title}}y{{else}}n{{end}})T"}}, kB, kOutput, R"T(n)T"},
    {67, {{"page.gohtml", R"T({{if}}x{{end}})T"}}, kNil, kLoadError, R"T(missing value for if)T"},
    {68, {{"page.gohtml", R"T({{if true}}x)T"}}, kNil, kLoadError, R"T(unexpected EOF)T"},
    {69, {{"page.gohtml", R"T(x{{end}})T"}}, kNil, kLoadError, R"T(unexpected {{end}})T"},
    {70, {{"page.gohtml", R"T({{if true}}a{{else}}b{{else}}c{{end}})T"}}, kNil, kLoadError, R"T(expected end; found {{else}})T"},
    {71, {{"page.gohtml", R"T({{with .Images}}a{{else if .Title}}b{{end}})T"}}, kA, kLoadError, R"T(unexpected <if>)T"},
    {72, {{"page.gohtml", R"T({{if false}}{{$y := 1}}{{else}}{{$y}}{{end}})T"}}, kNil, kRenderError, R"T(undefined variable: $y)T"},
    // with / else with
    {73, {{"page.gohtml", R"T({{with .MainImage}}{{.ImageURL}}{{else}}none{{end}})T"}}, kA, kOutput, R"T(a.jpg)T"},
    {74, {{"page.gohtml", R"T({{with .MainImage}}{{.ImageURL}}{{else}}none:{{.Title}}{{end}})T"}}, kB, kOutput, R"T(none:Tom's "Q&A")T"},
    {75, {{"page.gohtml", R"T({{with .Title}}[{{.}}]{{end}}{{with ""}}never{{end}}{{with .SchemaMap.k}}never{{end}})T"}}, kA, kOutput, R"T([Blue Kitchen Ideas])T"},
    {76, {{"page.gohtml", R"T({{with .SchemaMap}}m{{else with .RelatedArticles}}{{len .}} related{{else}}nothing{{end}})T"}}, kA, kOutput, R"T(2 related)T"},
    // range, break, continue
    {77, {{"page.gohtml", R"T({{range .Images}}{{.Title}}{{end}})T"}}, kA, kOutput, R"T(ABC)T"},
    {78, {{"page.gohtml", R"T([{{range $i, $e := .Images}}{{if $i}},{{end}}{{$i}}={{$e.Title}}{{end}}])T"}}, kA, kOutput, R"T([0=A,1=B,2=C])T"},
    {79, {{"page.gohtml", R"T({{range $e := .Images}}{{$e.ImageURL}}/{{.Title}};{{end}})T"}}, kA, kOutput, R"T(a.jpg/A;b.jpg/B;c.jpg/C;)T"},
    {80, {{"page.gohtml", R"T({{range $i, $e := .Images}}{{add $i 1}}.{{$e.Title}};{{end}})T"}}, kA, kOutput, R"T(1.A;2.B;3.C;)T"},
    {81, {{"page.gohtml", R"T({{range .RelatedArticles}}{{.Slug}}{{else}}none:{{.SiteName}}{{end}})T"}}, kB, kOutput, R"T(none:Site)T"},
    {82, {{"page.gohtml", R"T({{range .Images}}{{.}}{{end}} {{range .AIBlocks}}[{{.}}]{{end}})T"}}, kA, kOutput, R"T({a.jpg A}{b.jpg B}{c.jpg C} [<p>Hi</p>])T"},
    {83, {{"page.gohtml", R"T({{range .RelatedArticles}}{{range $.Images}}{{.Title}}{{end}};{{end}})T"}}, kA, kOutput, R"T(ABC;ABC;)T"},
    {84, {{"page.gohtml", R"T({{range .Images}}{{if eq .Title "B"}}{{continue}}{{end}}{{.Title}}{{end}})T"}}, kA, kOutput, R"T(AC)T"},
    {85, {{"page.gohtml", R"T({{range .Images}}{{if eq .Title "B"}}{{break}}{{end}}{{.Title}}{{end}})T"}}, kA, kOutput, R"T(A)T"},
    {86, {{"page.gohtml", R"T({{range .RelatedArticles}}{{range $.Images}}{{if eq .Title "B"}}{{break}}{{end}}{{.Title}}{{end}};{{end}})T"}}, kA, kOutput, R"T(A;A;)T"},
    {87, {{"page.gohtml", R"T({{if true}}{{break}}{{end}})T"}}, kNil, kLoadError, R"T({{break}} outside {{range}})T"},
    {88, {{"page.gohtml", R"T({{range .Title}}x{{end}})T"}}, kA, kRenderError, R"T(range can't iterate over Blue Kitchen Ideas)T"},
    {89, {{"page.gohtml", R"T({{range $k, $v := .SchemaMap}}{{$k}}{{else}}empty{{end}} {{range .SchemaMap.list}}x{{else}}missing{{end}})T"}}, kA, kOutput, R"T(empty missing)T"},
    {90, {{"page.gohtml", R"T({{range $i, $e := .Images}}{{end}}{{$i}})T"}}, kA, kLoadError, R"T(undefined variable "$i")T"},
    {91, {{"page.gohtml", R"T({{range $a, $b, $c := .Images}}{{end}})T"}}, kA, kLoadError, R"T(too many declarations in range)T"},
    {92, {{"page.gohtml", R"T({{range $i, $a := sliceArticles .RelatedArticles 1}}{{$i}}:{{$a.Slug}}{{end}})T"}}, kA, kOutput, R"T(0:s2)T"},
    {93, {{"page.gohtml", R"T({{range 3}}{{.}}{{end}})T"}}, kNil, kOutput, R"T(012)T"},
    // define, template, block, template sets
    {94, {{"page.gohtml", R"T({{define "t"}}[{{.}}]{{end}}{{template "t" .Title}})T"}}, kA, kOutput, R"T([Blue Kitchen Ideas])T"},
    {95, {{"page.gohtml", R"T({{define "t"}}[{{.}}|{{.Title}}]{{end}}{{template "t"}})T"}}, kA, kOutput, R"T([<no value>|<no value>])T"},
    {96, {{"page.gohtml", R"T({{define "t"}}{{$.Title}}{{end}}{{template "t" .MainImage}})T"}}, kA, kOutput, R"T(A)T"},
    {97, {{"page.gohtml", R"T({{range .Images}}{{template "img" .}}{{end}}{{define "img"}}<{{.Title}}>{{end}})T"}}, kA, kOutput, R"T(<A><B><C>)T"},
    {98, {{"page.gohtml", R"T({{template "nope" .}})T"}}, kA, kRenderError, R"T(template "nope" not defined)T"},
    {99, {{"page.gohtml", R"T({{template .Title}})T"}}, kA, kLoadError, R"T(unexpected ".Title" in template clause)T"},
    {100, {{"page.gohtml", R"T({{if .Title}}{{define "x"}}X{{end}}{{end}})T"}}, kA, kLoadError, R"T(unexpected <define> in command)T"},
    {101, {{"page.gohtml", R"T(<{{template "part.gohtml" .}}>)T"}, {"part.gohtml", R"T({{.SiteName}})T"}}, kA, kOutput, R"T(<Home & Garden>)T"},
    {102, {{"page.gohtml", R"T({{template "x"}})T"}, {"a.gohtml", R"T({{define "x"}}A{{end}})T"}, {"b.gohtml", R"T({{define "x"}}B{{end}})T"}}, kNil, kOutput, R"T(B)T"},
    {103, {{"page.gohtml", R"T({{define "x"}}1{{end}}{{define "x"}}2{{end}})T"}}, kNil, kLoadError, R"T(multiple definition of template "x")T"},
    {104, {{"page.gohtml", R"T({{define "x"}}{{end}}{{define "x"}}X{{end}}{{define "x"}} {{end}}{{template "x"}})T"}}, kNil, kOutput, R"T(X)T"},
    {105, {{"page.gohtml", R"T({{template "x"}})T"}, {"a.gohtml", R"T({{define "x"}}A{{end}})T"}, {"b.gohtml", R"T({{define "x"}} {{/* empty */}} {{end}})T"}}, kNil, kOutput, R"T(A)T"},
    {106, {{"page.gohtml", R"T([{{block "side" .}}default {{.SiteName}}{{end}}])T"}}, kA, kOutput, R"T([default Home & Garden])T"},
    {107, {{"page.gohtml", R"T([{{block "side" .}}default{{end}}])T"}, {"theme.gohtml", R"T({{define "side"}}themed {{.AuthorName}}{{end}})T"}}, kA, kOutput, R"T([themed Ann])T"},
    {108, {{"page.gohtml", R"T([{{block "side" .}}default{{end}}])T"}, {"a.gohtml", R"T({{define "side"}}themed{{end}})T"}}, kA, kOutput, R"T([default])T"},
    {109, {{"page.gohtml", R"T({{block "b"}}x{{end}})T"}}, kA, kLoadError, R"T(missing value for block clause)T"},
    {110, {{"page.gohtml", R"T({{template "lib.gohtml"}})T"}, {"lib.gohtml", R"T({{define "a"}}A{{end}}↵{{define "b"}}B{{end}}↵)T"}}, kNil, kOutput, R"T(↵↵)T"},
    {111, {{"page.gohtml", R"T()T"}, {"other.gohtml", R"T(x)T"}}, kNil, kOutput, R"T()T"},
    {112, {{"page.gohtml", R"T(x)T"}}, kNil, kRenderError, R"T(template: no template "missing.gohtml" associated with template "")T", "missing.gohtml"},
    {113, {{"page.gohtml", R"T({{nofunc 1}})T"}, {"ok.gohtml", R"T(fine)T"}}, kNil, kLoadError, R"T(function "nofunc" not defined)T", "ok.gohtml"},
    {114, {{"page.gohtml", R"T({{template "page.gohtml" .}})T"}}, kA, kRenderError, R"T(exceeded maximum template depth)T"},
    // and, or, not
    {115, {{"page.gohtml", R"T({{and 1 "x"}}|{{and 0 "x"}}|{{or "" "def"}}|{{or "a" "b"}}|[{{or 0 ""}}])T"}}, kNil, kOutput, R"T(x|0|def|a|[])T"},
    {116, {{"page.gohtml", R"T({{or .ContentBody .Description}})T"}}, kA, kOutput, R"T(Ideas for a blue kitchen.)T"},
    {117, {{"page.gohtml", R"T({{and .HasRelated .RelatedArticles}})T"}}, kA, kOutput, R"T([{s1 T1 K1  } {s2 T2 K2  }])T"},
    {118, {{"page.gohtml", R"T({{and .MainImage .MainImage.Title}})T"}}, kB, kOutput, R"T(<nil>)T"},
    {119, {{"page.gohtml", R"T({{or 1 (index .Images 9)}} {{and 0 (index .Images 9)}})T"}}, kA, kOutput, R"T(1 0)T"},
    {120, {{"page.gohtml", R"T({{and 1 (index .Images 9)}})T"}}, kA, kRenderError, R"T(error calling index: index out of range: 9)T"},
    {121, {{"page.gohtml", R"T({{not .MainImage}} {{not ""}} {{not .Images}} {{not 0}} {{not nil}})T"}}, kB, kOutput, R"T(true true true true true)T"},
    {122, {{"page.gohtml", R"T({{"" | or "first"}} {{"last" | and 1}} {{true | and false}})T"}}, kNil, kOutput, R"T(first last false)T"},
    {123, {{"page.gohtml", R"T({{not 1 2}})T"}}, kNil, kRenderError, R"T(wrong number of args for not: want 1 got 2)T"},
    {124, {{"page.gohtml", R"T({{and}})T"}}, kNil, kRenderError, R"T(wrong number of args for and: want at least 1 got 0)T"},
    // Comparison functions
    {125, {{"page.gohtml", R"T({{eq 1 1}} {{eq "a" "a"}} {{eq .Title "x"}} {{eq .HasRelated true}} {{eq (len .Images) 3}})T"}}, kA, kOutput, R"T(true true false true true)T"},
    {126, {{"page.gohtml", R"T({{eq 2 1 2 3}} {{eq "z" "a" "b"}} {{eq .Title .SiteName "Blue Kitchen Ideas"}})T"}}, kA, kOutput, R"T(true false true)T"},
    {127, {{"page.gohtml", R"T({{eq "a" "a" 1}})T"}}, kNil, kOutput, R"T(true)T"},
    {128, {{"page.gohtml", R"T({{eq "a" 1 "a"}})T"}}, kNil, kRenderError, R"T(incompatible types for comparison)T"},
    {129, {{"page.gohtml", R"T({{ne 1 2}} {{lt 1 2}} {{le 2 2}} {{gt "b" "a"}} {{ge 1 2}} {{lt -1 0}})T"}}, kNil, kOutput, R"T(true true true true false true)T"},
    {130, {{"page.gohtml", R"T({{lt "Z" "a"}} {{lt "a" "ab"}} {{lt 1.5 2.5}} {{ne .Title ""}})T"}}, kA, kOutput, R"T(true true true true)T"},
    {131, {{"page.gohtml", R"T({{eq 1 "1"}})T"}}, kNil, kRenderError, R"T(incompatible types for comparison)T"},
    {132, {{"page.gohtml", R"T({{eq 1.0 1}})T"}}, kNil, kRenderError, R"T(incompatible types for comparison)T"},
    {133, {{"page.gohtml", R"T({{lt .Title 5}})T"}}, kA, kRenderError, R"T(incompatible types for comparison)T"},
    {134, {{"page.gohtml", R"T({{lt true false}})T"}}, kNil, kRenderError, R"T(invalid type for comparison)T"},
    {135, {{"page.gohtml", R"T({{gt .Images 1}})T"}}, kA, kRenderError, R"T(invalid type for comparison)T"},
    {136, {{"page.gohtml", R"T({{eq 1}})T"}}, kNil, kRenderError, R"T(missing argument for comparison)T"},
    {137, {{"page.gohtml", R"T({{ne 1 2 3}})T"}}, kNil, kRenderError, R"T(wrong number of args for ne: want 2 got 3)T"},
    {138, {{"page.gohtml", R"T({{eq .MainImage nil}} {{ne .MainImage nil}} {{eq .SchemaMap.k nil}})T"}}, kB, kOutput, R"T(true false true)T"},
    {139, {{"page.gohtml", R"T({{eq .MainImage nil}})T"}}, kA, kOutput, R"T(false)T"},
    {140, {{"page.gohtml", R"T({{eq (index .Images 0) (index .Images 0)}} {{eq (index .Images 0) (index .Images 1)}})T"}}, kA, kOutput, R"T(true false)T"},
    {141, {{"page.gohtml", R"T({{eq .Images .Images}})T"}}, kA, kRenderError, R"T(non-comparable type)T"},
    // Other builtin functions and the function map
    {142, {{"page.gohtml", R"T({{len .Title}} {{len "héllo"}} {{len .SchemaMap}} {{len .RelatedArticles}})T"}}, kA, kOutput, R"T(18 6 0 2)T"},
    {143, {{"page.gohtml", R"T({{len .MainImage}})T"}}, kB, kRenderError, R"T(error calling len: len of nil pointer)T"},
    {144, {{"page.gohtml", R"T({{len 3}})T"}}, kNil, kRenderError, R"T(error calling len: len of type int)T"},
    {145, {{"page.gohtml", R"T({{index .Images 0}} {{index .Title 0}} [{{index .SchemaMap "k"}}] {{index .AIBlocks 0}} {{len (index .Images)}})T"}}, kA, kOutput, R"T({a.jpg A} 66 [<no value>] <p>Hi</p> 3)T"},
    {146, {{"page.gohtml", R"T({{index .Images 3}})T"}}, kA, kRenderError, R"T(error calling index: index out of range)T"},
    {147, {{"page.gohtml", R"T({{index .Images "0"}})T"}}, kA, kRenderError, R"T(cannot index slice/array with type string)T"},
    {148, {{"page.gohtml", R"T({{slice .Images 1}} {{slice .Images 3}} {{truncateImages .Images 1}} {{truncateImages .Images 10}})T"}}, kA, kOutput, R"T([{b.jpg B} {c.jpg C}] [] [{a.jpg A}] [{a.jpg A} {b.jpg B} {c.jpg C}])T"},
    {149, {{"page.gohtml", R"T({{slice .Images -1}})T"}}, kA, kRenderError, R"T(error calling slice: negative start -1)T"},
    {150, {{"page.gohtml", R"T({{slice .RelatedArticles 1}})T"}}, kA, kRenderError, R"T(wrong type for value; expected []Image; got []ArticleMeta)T"},
    {151, {{"page.gohtml", R"T({{slice "abc" 1 2}})T"}}, kNil, kRenderError, R"T(wrong number of args for slice: want 2 got 3)T"},
    {152, {{"page.gohtml", R"T({{add 1 "x"}})T"}}, kNil, kRenderError, R"T(expected integer; found "x")T"},
    {153, {{"page.gohtml", R"T({{add 1}})T"}}, kNil, kRenderError, R"T(wrong number of args for add: want 2 got 1)T"},
    {154, {{"page.gohtml", R"T({{add 1.5 1}})T"}}, kNil, kRenderError, R"T(expected integer; found 1.5)T"},
    {155, {{"page.gohtml", R"T({{add .Title 1}})T"}}, kA, kRenderError, R"T(wrong type for value; expected int; got string)T"},
    {156, {{"page.gohtml", R"T({{add (len .Images) -1}} {{add 1.0 2}})T"}}, kA, kOutput, R"T(2 3)T"},
    {157, {{"page.gohtml", R"T({{safe .SchemaMap.k}})T"}}, kA, kRenderError, R"T(invalid value; expected string)T"},
    {158, {{"page.gohtml", R"T({{renderImageWithCaption .MainImage "bento"}})T"}}, kA, kOutput, R"T(<figure class="my-4"><img src="a.jpg" alt="A" class="w-full rounded-xl shadow-sm"><figcaption class="text-sm text-gray-500 mt-2">A</figcaption></figure>)T"},
    {159, {{"page.gohtml", R"T({{renderImageWithCaption .MainImage "bento"}})T"}}, kB, kRenderError, R"T(dereference of nil pointer of type Image)T"},
    {160, {{"page.gohtml", R"T({{renderParagraph (index .AIBlocks 0) "cyberpunk"}})T"}}, kA, kOutput, R"T(<div class="mb-6 opacity-90 leading-relaxed"><p>Hi</p></div>)T"},
    {161, {{"page.gohtml", R"T({{htmlEscape .Title}} {{safe "<b>"}})T"}}, kB, kOutput, R"T(Tom&#39;s &#34;Q&amp;A&#34; <b>)T"},
    {162, {{"page.gohtml", R"T({{call .Title}})T"}}, kA, kRenderError, R"T(error calling call: non-function .Title of type string)T"},
    // print, printf, println, html, js, urlquery
    {163, {{"page.gohtml", R"T({{print "a" "b" 1 2 "c" true false}})T"}}, kNil, kOutput, R"T(ab1 2ctrue false)T"},
    {164, {{"page.gohtml", R"T({{println "a" 1}}{{println}})T"}}, kNil, kOutput, R"T(a 1↵↵)T"},
    {165, {{"page.gohtml", R"T({{print .HasRelated .MainImage}})T"}}, kB, kOutput, R"T(false <nil>)T"},
    {166, {{"page.gohtml", R"T({{.MainImage}} {{print .MainImage}} {{printf "%v|%+v" .MainImage (index .Images 1)}})T"}}, kA, kOutput, R"T({a.jpg A} &{a.jpg A} &{a.jpg A}|{ImageURL:b.jpg Title:B})T"},
    {167, {{"page.gohtml", R"T([{{printf "%d" 42}}][{{printf "%5d" 42}}][{{printf "%-5d" 42}}][{{printf "%05d" 42}}][{{printf "%+d" 42}}])T"}}, kNil, kOutput, R"T([42][   42][42   ][00042][+42])T"},
    {168, {{"page.gohtml", R"T([{{printf "%.2f" 3.14159}}][{{printf "%5.1f" 2.0}}][{{printf "%v" 2.5}}][{{printf "%g" 100000.0}}][{{printf "%e" 1500.0}}][{{printf "%5.2f%%" 12.5}}])T"}}, kNil, kOutput, R"T([3.14][  2.0][2.5][100000][1.500000e+03][12.50%])T"},
    {169, {{"page.gohtml", R"T([{{printf "%s" .Title}}][{{printf "%10s" "ab"}}][{{printf "%-4s" "ab"}}][{{printf "%.3s" "abcdef"}}])T"}}, kA, kOutput, R"T([Blue Kitchen Ideas][        ab][ab  ][abc])T"},
    {170, {{"page.gohtml", R"T({{printf "%q" .Title}} {{printf "%q" 65}} {{printf "%c" 65}} {{printf "%t" true}} {{printf "%v%%" 5}})T"}}, kB, kOutput, R"T("Tom's \"Q&A\"" 'A' A true 5%)T"},
    {171, {{"page.gohtml", R"T({{printf "%x %X %x %o %b %#x" 255 255 "hi" 8 5 255}})T"}}, kNil, kOutput, R"T(ff FF 6869 10 101 0xff)T"},
    {172, {{"page.gohtml", R"T({{printf "%.1f" 3}})T"}}, kNil, kOutput, R"T(%!f(int=3))T"},
    {173, {{"page.gohtml", R"T({{printf "%d" "x"}} {{printf "%s" 5}} {{printf "%d" true}} {{printf "%s" .HasRelated}})T"}}, kA, kOutput, R"T(%!d(string=x) %!s(int=5) %!d(bool=true) %!s(bool=true))T"},
    {174, {{"page.gohtml", R"T({{printf "%s %s" "a"}}|{{printf "%s" "a" "b"}}|{{printf "no verbs" 1}})T"}}, kNil, kOutput, R"T(a %!s(MISSING)|a%!(EXTRA string=b)|no verbs%!(EXTRA int=1))T"},
    {175, {{"page.gohtml", R"T({{printf "%s" .Images}} {{printf "%v" .SchemaMap}} {{printf "%v" .AIBlocks}} {{printf "%q" .AIBlocks}})T"}}, kA, kOutput, R"T([{a.jpg A} {b.jpg B} {c.jpg C}] map[] [<p>Hi</p>] ["<p>Hi</p>"])T"},
    {176, {{"page.gohtml", R"T({{printf "%v" .MainImage}}|{{.SchemaMap.k}}|{{print .SchemaMap.k}}|{{html .MainImage}}|{{html .SchemaMap.k}})T"}}, kB, kOutput, R"T(<nil>|<no value>|<nil>|&lt;nil&gt;|&lt;no value&gt;)T"},
    {177, {{"page.gohtml", R"T({{printf 3}})T"}}, kNil, kRenderError, R"T(expected string; found 3)T"},
    {178, {{"page.gohtml", R"T({{html .SiteName}} {{html "<a href='x'>\"</a>"}} {{html 1 2}} {{html .MainImage}})T"}}, kA, kOutput, R"T(Home &amp; Garden &lt;a href=&#39;x&#39;&gt;&#34;&lt;/a&gt; 1 2 {a.jpg A})T"},
    {179, {{"page.gohtml", R"T({{js "it's <b> \"q\" a=b\\"}} {{js .SiteName}})T"}}, kA, kOutput, R"T(it\'s \u003Cb\u003E \"q\" a\u003Db\\ Home \u0026 Garden)T"},
    {180, {{"page.gohtml", R"T({{urlquery "a b&c=d/é~_.-"}} {{urlquery .Canonical}})T"}}, kA, kOutput, R"T(a+b%26c%3Dd%2F%C3%A9~_.- https%3A%2F%2Fcdn.example%2Fb1%2Fblue-kitchen.html)T"},
    {181, {{"page.gohtml", R"T({{.Title | html | printf "<h1>%s</h1>"}})T"}}, kB, kOutput, R"T(<h1>Tom&#39;s &#34;Q&amp;A&#34;</h1>)T"},
    // How values print
    {182, {{"page.gohtml", R"T({{.HasRelated}} {{.Images}} {{.SchemaMap}} {{.RelatedArticles}} {{.AdditionalImages}})T"}}, kB, kOutput, R"T(false [] map[] [] [])T"},
    {183, {{"page.gohtml", R"T({{.AIBlocks}} {{.AdditionalImages}} {{index .RelatedArticles 0}})T"}}, kA, kOutput, R"T([<p>Hi</p>] [{b.jpg B} {c.jpg C}] {s1 T1 K1  })T"},
    {184, {{"page.gohtml", R"T({{.MainImage}})T"}}, kB, kOutput, R"T(<nil>)T"},
    {185, {{"page.gohtml", R"T([{{.}}] [{{$}}] [{{.Title}}])T"}}, kNil, kOutput, R"T([<no value>] [<no value>] [<no value>])T"},
    {186, {{"page.gohtml", R"T({{.}})T"}}, kX, kOutput, R"T(x)T"},
    {187, {{"page.gohtml", R"T({{len .Articles}} {{(index .Articles 2).Keyword}} {{.Articles}})T"}}, kI, kOutput, R"T(3 K3 [{s1 T1 K1  } {s2 T2 K2  } {s3 T3 K3  }])T"},
    {188, {{"page.gohtml", R"T({{range truncateArticles .Articles 2}}<a href="{{.Slug}}.html">{{.Title}}</a>{{end}})T"}}, kI, kOutput, R"T(<a href="s1.html">T1</a><a href="s2.html">T2</a>)T"},
    {189, {{"page.gohtml", R"T({{.MainImage}})T"}}, kI, kRenderError, R"T(can't evaluate field MainImage in type IndexData)T"},
};

// Takes the rows through one path: replace marks, parse, choose data, execute, compare. A row that
// expects a load error ends after the parse, and one that expects a render error ends after
// execute. An ASSERT ends the whole test when a row fails or succeeds at the wrong stage, because
// the code after it would use a set or an error that isn't there. An EXPECT only records a wrong
// text and lets the later rows run.
TEST(ConformanceTest, LanguageByExample) {
  // One environment serves all rows and also makes their data values through env->types, while
  // each row parses a set of its own. That is why short names such as "t" and "x" can be defined
  // again from row to row without clashing, though row 103 shows that two filled definitions in
  // one file are refused.
  auto env = makeEnv();
  // The records and the string are declared outside the loop, so they outlive each set and each
  // Value made from them. The rows therefore don't depend on whether valueOf and Value::text copy
  // what they are given.
  const ArticleData a = dataA();
  const ArticleData b = dataB();
  const IndexData index = dataI();
  const std::string x = "x";
  // Guards against rows dropped or added by accident. The number has to be raised together with
  // the table, and a mismatch stops the test before the first row runs.
  ASSERT_EQ(kCases.size(), 189u);
  for (const Case& c : kCases) {
    // The rows share the same few assertions, so without this a failure would point at a line of
    // the loop and not say which row caused it.
    SCOPED_TRACE("case " + std::to_string(c.num));
    std::vector<SourceFile> files;
    // Marks are replaced in the file texts before parsing, so trim markers and the parser's line
    // count work on real line feeds.
    for (const auto& [name, text] : c.files) files.push_back({name, unmark(text)});
    auto set = Set::parse(env, files);
    if (c.want == kLoadError) {
      // If the files load although they should not, the test stops here, since there would be no
      // error message to look at. The expected fragment is printed to show what was missed.
      ASSERT_FALSE(set.ok()) << "loaded, expected: " << c.expected;
      const std::string& m = set.status().message();
      // rfind with start position 0 can match only at the very beginning, so this is a prefix
      // test. It also fixes the place: in each load-error row the fault must be in page.gohtml and
      // on its first line, so a row with a mark before the fault would fail here. Load errors
      // carry no column, hence the space right after the second colon.
      EXPECT_EQ(m.rfind("template: page.gohtml:1: ", 0), 0u) << m;
      EXPECT_NE(m.find(c.expected), std::string::npos) << m;
      continue;
    }
    // The rows left at this point, for output and for render errors alike, need a loaded set, as
    // *set is dereferenced below. A refusal prints the parser's own message.
    ASSERT_TRUE(set.ok()) << set.status().message();
    // Stays empty for kNil, which is a case of its own and not a missing setting. An empty value
    // counts as false in an if (row 65) and prints as <no value>. Even a field of it, such as
    // .Title, gives <no value> and no error (row 185), unlike a field read through a nil record
    // pointer.
    Value data;
    switch (c.data) {
      // The full article: images titled A, B and C, two related articles, but an empty schema map
      // and content body. Expected texts depend on its exact content. For example, len .Title
      // gives 18 because "Blue Kitchen Ideas" has 18 bytes, so a change to dataA has to be carried
      // into the rows.
      case kA:
        data = env->types.valueOf(a);
        break;
      // The sparse article: a nil main image, no images, no related articles, and quotes and an
      // ampersand in the title for the escaping rows. It separates faults of type from faults of
      // value: .MainImage.Title fails on the nil pointer (row 30), but .MainImage.Nope is refused
      // for the unknown field although the pointer is just as nil (row 31).
      case kB:
        data = env->types.valueOf(b);
        break;
      // A different record type with a list of three articles. It has no MainImage, so row 189 can
      // check that the error names IndexData, the type really in use, and not the article type of
      // the other rows.
      case kI:
        data = env->types.valueOf(index);
        break;
      // Plain text in place of a record, to show that the dot itself may be a simple value; row
      // 186 prints it with {{.}}.
      case kX:
        data = Value::text(x);
        break;
      case kNil:
        break;
    }
    // A new string for each row, so output can't carry over from the one before. When a render
    // that should fail succeeds, the assertion below prints what was written here.
    std::string out;
    StringSink sink(&out);
    Status s = (*set)->execute(c.render, data, sink);
    if (c.want == kRenderError) {
      ASSERT_FALSE(s.ok()) << "rendered: " << out;
      // A fault inside the page is reported with its position, so the prefix is checked:
      // page.gohtml, first line, then a colon before the column. Row 112 asks for a template the
      // set doesn't hold. Nothing has been executed then, and the message has no position to
      // check, so that row is held only to its fragment.
      if (c.render == "page.gohtml") {
        EXPECT_EQ(s.message().rfind("template: page.gohtml:1:", 0), 0u) << s.message();
      }
      EXPECT_NE(s.message().find(c.expected), std::string::npos) << s.message();
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.message();
    // The only place where the expectation goes through unmark. The comparison is exact, so spaces
    // left or removed by trim markers count: row 4 must give "[x ]" and row 3 "[x]".
    EXPECT_EQ(out, unmark(c.expected));
  }
}

// Whole error texts, as the language reports them: the position is the line
// and the byte column of the node the evaluation last reached (a field chain
// starts at its first field), and that node is written back whole.
TEST(ConformanceTest, WholeErrorTexts) {
  // The environment and the two articles are built the same way as in the first test. The index
  // record and the plain text are left out because no row here uses them.
  auto env = makeEnv();
  const ArticleData a = dataA();
  const ArticleData b = dataB();
  // There is no field for the stage, because the whole message already tells it. A load error
  // gives the file and a line; a render error adds a column, the executing template and the node
  // in angle brackets. Render and limits come last with defaults, so a row that changes only the
  // limits still has to write out "page.gohtml" first.
  struct ErrorCase {
    std::vector<std::pair<std::string, std::string>> files;
    DataSet data;
    std::string want;
    std::string render = "page.gohtml";
    // Rows that say nothing get the default limits; only the rows about limits pass others.
    ExecLimits limits = ExecLimits();
  };
  ExecLimits fewSteps;
  // Low enough to stop a range over 1000000000000 almost at once. The body of that loop is empty,
  // so the row also shows that the passes themselves count as steps, not only the output they
  // make. The number appears in the expected message and has to change with it.
  fewSteps.maxSteps = 1000;
  ExecLimits smallPage;
  // 1 << 20 is 1048576, the figure in the expected messages. In the row with two assignments each
  // printf builds 600000 bytes: the first fits, the second brings the total to 1200000 and fails
  // at column 37, where the second printf starts. Nothing is written to the page in that row, so
  // the limit must count text held in variables too.
  smallPage.maxOutputBytes = 1 << 20;
  const std::vector<ErrorCase> cases = {
      // Render errors.
      {{{"page.gohtml", "{{.Nope}}"}}, kA,
       R"(template: page.gohtml:1:2: executing "page.gohtml" at <.Nope>: can't evaluate field Nope in type ArticleData)"},
      {{{"page.gohtml", "{{.MainImage.Title}}"}}, kB,
       R"(template: page.gohtml:1:12: executing "page.gohtml" at <.MainImage.Title>: nil pointer evaluating *Image.Title)"},
      {{{"page.gohtml", "{{$x := .MainImage}}{{$x.Title}}"}}, kB,
       R"(template: page.gohtml:1:24: executing "page.gohtml" at <$x.Title>: nil pointer evaluating *Image.Title)"},
      {{{"page.gohtml", "<ul>↵  {{index .Images 3}}"}}, kA,
       R"(template: page.gohtml:2:4: executing "page.gohtml" at <index .Images 3>: error calling index: index out of range: 3)"},
      {{{"page.gohtml", "{{(index .Images 1).Nope}}"}}, kA,
       R"(template: page.gohtml:1:17: executing "page.gohtml" at <1>: can't evaluate field Nope in type Image)"},
      {{{"page.gohtml", "{{range .Title}}x{{end}}"}}, kA,
       R"(template: page.gohtml:1:8: executing "page.gohtml" at <.Title>: range can't iterate over Blue Kitchen Ideas)"},
      {{{"page.gohtml", "{{not 1 2}}"}}, kNil,
       R"(template: page.gohtml:1:2: executing "page.gohtml" at <not>: wrong number of args for not: want 1 got 2)"},
      {{{"page.gohtml", "{{nil}}"}}, kNil,
       R"(template: page.gohtml:1:2: executing "page.gohtml" at <nil>: nil is not a command)"},
      {{{"page.gohtml", "{{template \"row\" .}}"}, {"lib.gohtml", "{{define \"row\"}}↵<td>{{.Nope}}</td>{{end}}"}},
       kA, R"(template: lib.gohtml:2:6: executing "row" at <.Nope>: can't evaluate field Nope in type ArticleData)"},
      // Wrong type for value: a byte is not an int; a list of one record
      // type is not a list of another.
      {{{"page.gohtml", "{{add (index .Title 0) 1}}"}}, kA,
       R"(template: page.gohtml:1:20: executing "page.gohtml" at <0>: wrong type for value; expected int; got uint8)"},
      {{{"page.gohtml", "{{$c := index .Title 0}}{{slice .Images $c}}"}}, kA,
       R"(template: page.gohtml:1:40: executing "page.gohtml" at <$c>: wrong type for value; expected int; got uint8)"},
      {{{"page.gohtml", "{{slice .RelatedArticles 1}}"}}, kA,
       R"(template: page.gohtml:1:8: executing "page.gohtml" at <.RelatedArticles>: wrong type for value; expected []Image; got []ArticleMeta)"},
      // Load errors name the line of the last token read.
      {{{"page.gohtml", "a↵{{.Title-}}"}}, kA, R"(template: page.gohtml:2: bad character U+002D '-')"},
      {{{"page.gohtml", "{{if↵.Title"}}, kA,
       R"(template: page.gohtml:2: unclosed action started at page.gohtml:1)"},
      {{{"page.gohtml", R"({{define "x"}}1{{end}}{{define "x"}}2{{end}})"}}, kNil,
       R"(template: page.gohtml:1: template: multiple definition of template "x")"},
      {{{"page.gohtml", "x"}, {"z.gohtml", "↵↵{{nofunc 1}}"}}, kNil,
       R"(template: z.gohtml:3: function "nofunc" not defined)"},
      // A name the set does not hold.
      {{{"page.gohtml", "x"}}, kNil,
       R"(template: no template "missing.gohtml" associated with template "")", "missing.gohtml"},
      // The limits: a loop is named by its pipeline; printf's padding fails
      // the call before it takes the memory.
      {{{"page.gohtml", "{{range 1000000000000}}{{end}}"}}, kNil,
       R"(template: page.gohtml:1:8: executing "page.gohtml" at <1000000000000>: exceeded maximum of 1000 execution steps)",
       "page.gohtml", fewSteps},
      {{{"page.gohtml", R"({{printf "%999999f" .}})"}}, kA,
       R"(template: page.gohtml:1:2: executing "page.gohtml" at <printf "%999999f" .>: error calling printf: output exceeds 1048576 bytes)",
       "page.gohtml", smallPage},
      // Text built and kept counts as well as text written.
      {{{"page.gohtml", R"({{$a := printf "%600000d" 1}}{{$b := printf "%600000d" 1}})"}}, kNil,
       R"(template: page.gohtml:1:37: executing "page.gohtml" at <printf "%600000d" 1>: error calling printf: output exceeds 1048576 bytes)",
       "page.gohtml", smallPage},
  };
  for (const ErrorCase& c : cases) {
    // These rows have no number, so the text of the first file names the row. It is shown as
    // typed, with marks still in place.
    SCOPED_TRACE(c.files[0].second);
    std::vector<SourceFile> files;
    for (const auto& [name, text] : c.files) files.push_back({name, unmark(text)});
    auto set = Set::parse(env, files);
    // A failed parse is not an error of the test here: its message is compared and the row is
    // done. A row meant to fail in rendering can't slip through this way, because the parser's
    // text would differ from the render message it expects.
    if (!set.ok()) {
      EXPECT_EQ(set.status().message(), c.want);
      continue;
    }
    // Chooses between the two articles and the empty value. Any other data set would also end up
    // as the empty value, so a row that wants kI or kX needs its own arm here first.
    Value data = c.data == kA ? env->types.valueOf(a) : c.data == kB ? env->types.valueOf(b) : Value();
    std::string out;
    StringSink sink(&out);
    // Passes the row's own limits, which the first test leaves to execute's default.
    Status s = (*set)->execute(c.render, data, sink, c.limits);
    // Compares the complete text, so a column that is off by one, a node quoted differently or a
    // changed type name fails the row. Rewording a message in the language means updating it here,
    // even where the fragments in the first table still match.
    EXPECT_EQ(s.message(), c.want);
  }
}

}  // namespace
}  // namespace bp::tmpl::testing
