// Copyright 2026 The bucketpress Authors.
//
// Cases of the kinds that Go's own text/template tests check, with the
// output or the whole error text that Go 1.19 gives for each: complex and
// imaginary constants, template calls nested to the limit, and error texts.
// Load errors read "template: FILE:LINE: ...", render errors
// "template: FILE:LINE:COL: executing ...".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tmpl/set.h"
#include "tests/lib/tmpl/test_records.h"

namespace bp::tmpl::testing {
namespace {

struct Row {
  std::string page;  // page.gohtml
  std::string want;  // the output, or "load error: ..." / "render error: ..." and the whole text
};

// Loads page.gohtml and renders it with data A.
std::string run(const std::string& page, const ExecLimits& limits = ExecLimits()) {
  static const std::shared_ptr<const Env> env = makeEnv();
  static const ArticleData a = dataA();
  std::vector<SourceFile> files = {{"page.gohtml", page}};
  auto set = Set::parse(env, files);
  if (!set.ok()) return "load error: " + set.status().message();
  std::string out;
  StringSink sink(&out);
  Status s = (*set)->execute("page.gohtml", env->types.valueOf(a), sink, limits);
  if (!s.ok()) return "render error: " + s.message();
  return out;
}

void check(const std::vector<Row>& rows) {
  for (const Row& r : rows) EXPECT_EQ(run(r.page), r.want) << r.page;
}

TEST(GoCasesTest, ComplexConstantsPrint) {
  check({
      {"{{1i}} {{print 1i}} {{-1i}} {{+2.5i}} {{0i}}", "(0+1i) (0+1i) (0-1i) (0+2.5i) (0+0i)"},
      {"{{1+2i}} {{-1.2+4.2i}} {{1e2-3i}} {{.5-.5i}} {{1+0x1p2i}}",
       "(1+2i) (-1.2+4.2i) (100-3i) (0.5-0.5i) (1+4i)"},
      // The text before the 'i' is a decimal float: 073i is not octal.
      {"{{073i}} {{073}} {{1e2i}} {{0x1p-2i}}", "(0+73i) 59 (0+100i) (0+0.25i)"},
      {"{{print 1i 2i}} {{println 1i \"x\"}}", "(0+1i) (0+2i) (0+1i) x\n"},
      {"{{printf \"%v|%g|%e|%f|%T\" 1+7i 1+7i 1+2i 1.5-0.25i 1i}}",
       "(1+7i)|(1+7i)|(1.000000e+00+2.000000e+00i)|(1.500000-0.250000i)|complex128"},
      {"{{printf \"%x|%X|%.2f|%+g|%+v\" 1+2i 1+2i 1+2i 1+2i 1+2i}}",
       "(0x1p+00+0x1p+01i)|(0X1P+00+0X1P+01i)|(1.00+2.00i)|(+1+2i)|(1+2i)"},
      // Width and precision apply to each part.
      {"[{{printf \"%8.2f\" 1+2i}}][{{printf \"%-5v\" 1i}}]",
       "[(    1.00   +2.00i)][(0    +1   i)]"},
      {"{{printf \"%d|%s|%q\" 1i 1i 1i}}",
       "%!d(complex128=(0+1i))|%!s(complex128=(0+1i))|%!q(complex128=(0+1i))"},
      {"{{html 1i}} {{urlquery 1+2i}} {{printf \"%v\" (print 2i)}}", "(0+1i) %281%2B2i%29 (0+2i)"},
  });
}

TEST(GoCasesTest, ComplexConstantsInConditionsComparisonsAndCalls) {
  check({
      {"{{if 0i}}y{{else}}n{{end}} {{if 1i}}y{{end}} {{if 0+0i}}y{{else}}n{{end}} {{not 0i}}",
       "n y n true"},
      {"{{with 1.5i}}{{.}}{{end}} {{with $c := 1+1i}}{{$c}}{{end}} {{and 1i 0i}} {{or 0i 2i}}",
       "(0+1.5i) (1+1i) (0+0i) (0+2i)"},
      {"{{eq 1+2i 1+2i}} {{eq 1i 2i}} {{ne 1i 2i}} {{eq 1i 2i 1i}} {{eq 0i 0+0i}}",
       "true false true true true"},
      {"{{eq 1i 1}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <eq 1i 1>: error "
       "calling eq: incompatible types for comparison"},
      // A complex constant stays complex, even with no imaginary part.
      {"{{eq 1+0i 1}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <eq 1+0i 1>: error "
       "calling eq: incompatible types for comparison"},
      {"{{lt 1i 2i}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <lt 1i 2i>: error "
       "calling lt: invalid type for comparison"},
      {"{{le 1i 1i}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <le 1i 1i>: error "
       "calling le: invalid type for comparison"},
      {"{{gt 2i 1i}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <gt 2i 1i>: error "
       "calling gt: invalid type for comparison"},
      {"{{ge 1i 1}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <ge 1i 1>: error "
       "calling ge: incompatible types for comparison"},
      // Given to a number parameter, a constant whose imaginary part is zero
      // is that number.
      {"{{add 2+0i 1}} {{add 0i 1}} {{half 3+0i}} {{slice .Images 2+0i}}", "3 1 1.5 [{c.jpg C}]"},
      {"{{add 1i 1}}",
       "render error: template: page.gohtml:1:6: executing \"page.gohtml\" at <1i>: expected "
       "integer; found 1i"},
      {"{{add 1.5+0i 1}}",
       "render error: template: page.gohtml:1:6: executing \"page.gohtml\" at <1.5+0i>: expected "
       "integer; found 1.5+0i"},
      {"{{half 1+1i}}",
       "render error: template: page.gohtml:1:7: executing \"page.gohtml\" at <1+1i>: expected "
       "float; found 1+1i"},
      {"{{htmlEscape 1i}}",
       "render error: template: page.gohtml:1:13: executing \"page.gohtml\" at <1i>: expected "
       "string; found 1i"},
      // A piped constant is checked against the parameter when rendered.
      {"{{0i|printf}}",
       "render error: template: page.gohtml:1:5: executing \"page.gohtml\" at <printf>: wrong "
       "type for value; expected string; got complex128"},
      {"{{$c := 1i}}{{add $c 1}}",
       "render error: template: page.gohtml:1:18: executing \"page.gohtml\" at <$c>: wrong type "
       "for value; expected int; got complex128"},
      {"{{len 1i}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <len 1i>: error "
       "calling len: len of type complex128"},
      {"{{index .Images 1i}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <index .Images 1i>: "
       "error calling index: cannot index slice/array with type complex128"},
      {"{{range 2i}}x{{end}}",
       "render error: template: page.gohtml:1:8: executing \"page.gohtml\" at <2i>: range can't "
       "iterate over (0+2i)"},
      {"{{1i.X}}", "load error: template: page.gohtml:1: unexpected . after term \"1i\""},
  });
}

TEST(GoCasesTest, NumberSyntaxErrors) {
  check({
      {"{{0xi}}", "load error: template: page.gohtml:1: illegal number syntax: \"0xi\""},
      {"{{0x1i}}", "load error: template: page.gohtml:1: illegal number syntax: \"0x1i\""},
      {"{{+i}}", "load error: template: page.gohtml:1: illegal number syntax: \"+i\""},
      {"{{1+2}}", "load error: template: page.gohtml:1: bad number syntax: \"1+2\""},
      {"{{1+2ia}}", "load error: template: page.gohtml:1: bad number syntax: \"1+2ia\""},
      // A complex constant is read as fmt reads one, and fails as it does.
      {"{{1i+2i}}", "load error: template: page.gohtml:1: syntax error scanning complex number"},
      {"{{0o1+2i}}", "load error: template: page.gohtml:1: syntax error scanning complex number"},
      {"{{1+i}}", "load error: template: page.gohtml:1: syntax error scanning complex number"},
      {"{{0x1+2i}}",
       "load error: template: page.gohtml:1: strconv.ParseFloat: parsing \"0x1\": invalid syntax"},
      {"{{1e999+1i}}",
       "load error: template: page.gohtml:1: strconv.ParseFloat: parsing \"1e999\": value out of "
       "range"},
      {"{{1e999}}", "load error: template: page.gohtml:1: illegal number syntax: \"1e999\""},
      // Too small for a float64 is zero, as Go reads it.
      {"{{1e-400}} {{1e-400i}} {{1+1e-400i}}", "0 (0+0i) (1+0i)"},
  });
}

TEST(GoCasesTest, ErrorTexts) {
  check({
      {"{{len .SchemaMap.none}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <len "
       ".SchemaMap.none>: error calling len: reflect: call of reflect.Value.Type on zero Value"},
      {"{{len nil}}",
       "render error: template: page.gohtml:1:2: executing \"page.gohtml\" at <len nil>: error "
       "calling len: reflect: call of reflect.Value.Type on zero Value"},
      {"{{printf \"%d\" 1 ) }}",
       "load error: template: page.gohtml:1: unexpected \")\" in command"},
      {"{{if 1)}}x{{end}}", "load error: template: page.gohtml:1: unexpected \")\" in if"},
      {"{{(1))}}", "load error: template: page.gohtml:1: unexpected \")\" in command"},
  });
}

// Go stops at 100,000 nested template calls, naming the call that would
// go deeper; a template may recurse up to there whatever the thread's stack.
TEST(GoCasesTest, TemplateCallsNestUpToTheLimit) {
  const std::string countdown =
      "{{define \"r\"}}{{if lt . N}}{{template \"r\" (add . 1)}}{{else}}{{.}}{{end}}{{end}}"
      "{{template \"r\" 0}}";
  auto upTo = [&](const std::string& n) {
    std::string page = countdown;
    page.replace(page.find('N'), 1, n);
    return page;
  };
  check({
      {upTo("10000"), "10000"},
      // The first call is level 1, so 99,999 more calls reach level 100,000.
      {upTo("99999"), "99999"},
      {upTo("100000"),
       "render error: template: page.gohtml:1:43: executing \"r\" at <{{template \"r\" (add . "
       "1)}}>: exceeded maximum template depth (100000)"},
      {"{{define \"r\"}}\n  {{template \"r\" .}}{{end}}{{template \"r\" .}}",
       "render error: template: page.gohtml:2:13: executing \"r\" at <{{template \"r\" .}}>: "
       "exceeded maximum template depth (100000)"},
      // Each level inside blocks, a range and a variable of its own.
      {"{{define \"r\"}}{{$d := .}}{{with .}}{{range 1}}{{if true}}{{template \"r\" (add $d 1)}}"
       "{{end}}{{end}}{{end}}{{end}}{{template \"r\" 1}}",
       "render error: template: page.gohtml:1:68: executing \"r\" at <{{template \"r\" (add $d "
       "1)}}>: exceeded maximum template depth (100000)"},
  });
}

// What deep calls hold is bounded too: a template whose every level keeps
// much alive fails before it takes the memory.
TEST(GoCasesTest, NestingMemoryIsBounded) {
  ExecLimits small;
  small.maxNestingBytes = 1 << 20;
  EXPECT_EQ(run("{{define \"r\"}}{{$a := 1}}{{$b := 2}}{{template \"r\" .}}{{end}}"
                "{{template \"r\" .}}",
                small),
            "render error: template: page.gohtml:1:47: executing \"r\" at <{{template \"r\" .}}>: "
            "exceeded maximum template depth (the calls in progress take more than 1048576 bytes)");
}

}  // namespace
}  // namespace bp::tmpl::testing
