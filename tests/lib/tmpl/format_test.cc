// Copyright 2026 The bucketpress Authors.
//
// printf, print and println as Go's fmt prints: verbs, flags, width and
// precision, argument indexes, and the %!verb(...) markers.

#include "lib/tmpl/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lib/tmpl/test_records.h"

namespace bp::tmpl::testing {
namespace {

Value I(int64_t i) { return Value::integer(i); }
Value F(double f) { return Value::floating(f); }
Value S(std::string_view s) { return Value::text(s); }
Value B(bool b) { return Value::boolean(b); }

// Collects the result in an empty string, because appendSprintf adds to what its target already
// holds. The return value is therefore the whole formatted text, markers included.
std::string sprintf(std::string_view format, std::vector<Value> args) {
  std::string out;
  appendSprintf(&out, format, args);
  return out;
}

// One table row. The args are taken in order unless the format picks them by index, and want must
// match byte for byte, so padding spaces count.
struct FormatCase {
  std::string format;
  std::vector<Value> args;
  std::string want;
};

// Rows with a trailing bar make padding at the end visible. With %08.3d the precision turns 7 into
// 007 and switches zero padding off, so five spaces fill the width. %.0f of 2.5 gives 2 because an
// exact tie goes to the even digit, while 1.005 prints as 1.00 since the nearest double lies just
// below it. A negative width argument, as in %*d with -5, means left-justify.
TEST(FormatTest, ScalarVerbs) {
  const FormatCase cases[] = {
      // Integers.
      {"%d|%5d|%-5d|%05d|%+d|% d", {I(42), I(42), I(42), I(42), I(42), I(42)},
       "42|   42|42   |00042|+42| 42"},
      {"%x %X %o %O %b %x", {I(255), I(255), I(8), I(8), I(5), I(-255)}, "ff FF 10 0o10 101 -ff"},
      {"%#x %#o %#b %#X", {I(255), I(8), I(5), I(255)}, "0xff 010 0b101 0XFF"},
      {"%.3d|%6.3d|%08.3d|%.0d|%-08d|", {I(7), I(7), I(7), I(0), I(7)},
       "007|   007|     007||7       |"},
      {"%05d|%+05d", {I(-42), I(42)}, "-0042|+0042"},
      {"%c|%c|%q|%+q|%U|%#U", {I(65), I(0x1F600), I(0x1F600), I(0x1F600), I(0x1F600), I(65)},
       "A|\xF0\x9F\x98\x80|'\xF0\x9F\x98\x80'|'\\U0001f600'|U+1F600|U+0041 'A'"},
      {"%c", {I(-1)}, "\xEF\xBF\xBD"},
      {"%q", {I('\n')}, "'\\n'"},
      // Floats: %v and %g use the fewest digits, with an exponent below 1e-4
      // and from 1e6 on.
      {"%v %v %v %v %v %v %v",
       {F(1e6), F(123456), F(1234567), F(0.0001), F(0.00001), F(1e21), F(2.5)},
       "1e+06 123456 1.234567e+06 0.0001 1e-05 1e+21 2.5"},
      {"%v %v %v", {F(1.0), F(-0.5), F(0.1 + 0.2)}, "1 -0.5 0.30000000000000004"},
      {"%.0f %.2f %.1f", {F(2.5), F(1.005), F(0.05)}, "2 1.00 0.1"},
      {"%8.3f|%-8.3f|%08.3f|%+.1f|% .1f", {F(3.14159), F(3.14159), F(-3.14159), F(2), F(2)},
       "   3.142|3.142   |-003.142|+2.0| 2.0"},
      {"%e %E %.2e", {F(1500), F(1500), F(123456)}, "1.500000e+03 1.500000E+03 1.23e+05"},
      {"%g %g %.3g %G %6.2v|", {F(100000), F(1e-7), F(3.14159), F(1e-7), F(3.14159)},
       "100000 1e-07 3.14 1E-07    3.1|"},
      {"%x|%.3X|%b", {F(1.5), F(1), F(1)}, "0x1.8p+00|0X1.000P+00|4503599627370496p-52"},
      // Long results are not cut off.
      {"%.60g", {F(0.1)}, "0.1000000000000000055511151231257827021181583404541015625"},
      {"%.200f", {F(0.1)},
       "0.1000000000000000055511151231257827021181583404541015625" + std::string(145, '0')},
      // Texts: widths and precisions count characters.
      {"%s|%.2s|%5s|%-5s|%.3v|%10.4v|", {S("héllo"), S("héllo"), S("é"), S("é"), S("abcdef"),
                                         S("abcdef")},
       "héllo|hé|    é|é    |abc|      abcd|"},
      {"%q|%+q|%#q|%q", {S("a\"b\n"), S("é"), S("ab"), S("\xff")},
       "\"a\\\"b\\n\"|\"\\u00e9\"|`ab`|\"\\xff\""},
      {"%x|% x|%#x|%X|%.1x", {S("hi"), S("hi"), S("hi"), S("hi"), S("hi")},
       "6869|68 69|0x6869|6869|68"},
      // Booleans.
      {"%t %v %5t|", {B(true), B(false), B(true)}, "true false  true|"},
      // Percent signs and type names.
      {"%% %d%%", {I(5)}, "% 5%"},
      {"%T %T %T %T", {I(1), S("s"), F(1.5), B(true)}, "int string float64 bool"},
      // Width and precision from arguments; argument indexes.
      {"%*d|%-*d|%*d|%.*f", {I(5), I(42), I(5), I(42), I(-5), I(42), I(2), F(3.14159)},
       "   42|42   |42   |3.14"},
      {"%[2]d %[1]d", {I(1), I(2)}, "2 1"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the format is printed to tell
  // which row failed.
  for (const FormatCase& c : cases) EXPECT_EQ(sprintf(c.format, c.args), c.want) << c.format;
}

// A bad verb or argument never fails the call; the trouble is written into the output and
// formatting goes on. In "%*d" the text "x" is used up as the width, so 42 still prints, but
// without padding. An explicit index such as %[3]d turns off the check for leftover arguments,
// which is why no EXTRA marker follows BADINDEX although the 1 is unused.
TEST(FormatTest, MismatchesPrintMarkers) {
  const FormatCase cases[] = {
      {"%d %s %d %s %f", {S("x"), I(5), B(true), B(true), I(3)},
       "%!d(string=x) %!s(int=5) %!d(bool=true) %!s(bool=true) %!f(int=3)"},
      {"%z", {I(5)}, "%!z(int=5)"},
      {"%s %s", {S("a")}, "a %!s(MISSING)"},
      {"%d", {I(1), I(2), I(3)}, "1%!(EXTRA int=2, int=3)"},
      {"no verbs", {S("b"), Value()}, "no verbs%!(EXTRA string=b, <nil>)"},
      {"abc%", {}, "abc%!(NOVERB)"},
      {"%*d", {S("x"), I(42)}, "%!(BADWIDTH)42"},
      {"%[3]d", {I(1)}, "%!d(BADINDEX)"},
      {"%v|%s|%d", {Value(), Value(), Value()}, "<nil>|%!s(<nil>)|%!d(<nil>)"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(sprintf(c.format, c.args), c.want) << c.format;
}

TEST(FormatTest, RecordsListsReferencesAndMaps) {
  auto env = makeEnv();
  const Type* image = env->types.find<Image>();
  // Both records stay in scope to the end of the test, since the values below are made from their
  // addresses.
  ArticleData a = dataA();
  ArticleData b = dataB();
  Value data = env->types.valueOf(a);
  // Reads a field by name through the type's field table, the way a template reaches it. The index
  // goes straight into fields(), so name has to be a field of ArticleData.
  auto field = [&](const ArticleData& d, const char* name) {
    const Type* t = env->types.find<ArticleData>();
    const Field& f = t->fields()[t->fieldIndex(name)];
    return f.get(&d, f.type);
  };
  Value img = Value::record(image, &a.Images[1]);
  Value images = field(a, "Images");
  Value blocks = field(a, "AIBlocks");
  Value present = field(a, "MainImage");
  // A null reference that still knows its type: %s reports *Image=<nil>, where the untyped Value()
  // of the test above gives a bare <nil>.
  Value absent = field(b, "MainImage");
  Value map = field(a, "SchemaMap");

  // A verb applied to a list goes to each element, so a mismatch marker appears inside the
  // brackets and %x encodes each text by itself.
  const FormatCase cases[] = {
      {"%v|%+v|%#v|%s", {img, img, img, img},
       "{b.jpg B}|{ImageURL:b.jpg Title:B}|Image{ImageURL:\"b.jpg\", Title:\"B\"}|{b.jpg B}"},
      {"%v|%d|%q|%x", {images, blocks, blocks, blocks},
       "[{a.jpg A} {b.jpg B} {c.jpg C}]|[%!d(string=<p>Hi</p>)]|[\"<p>Hi</p>\"]|[3c703e48693c2f703e]"},
      {"%v|%s|%v|%s", {present, present, absent, absent},
       "&{a.jpg A}|&{a.jpg A}|<nil>|%!s(*Image=<nil>)"},
      {"%v %T %T %T", {map, img, images, present}, "map[] Image []Image *Image"},
      {"%#v %#v %#v", {I(42), S("s"), blocks}, "42 \"s\" []string{\"<p>Hi</p>\"}"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(sprintf(c.format, c.args), c.want) << c.format;

  std::string out;
  appendSprint(&out, std::vector<Value>{S("a"), S("b"), I(1), I(2), S("c"), B(true), Value(), present});
  // A space goes between two neighbours when neither is a text: 1 and 2 are parted, but "b" and 1
  // are not.
  EXPECT_EQ(out, "ab1 2ctrue <nil> &{a.jpg A}");
  // The append functions keep earlier content, so out is emptied before each new check.
  out.clear();
  // Unlike the call above, this one puts a space between a text and a number too, and ends the
  // line.
  appendSprintln(&out, std::vector<Value>{S("a"), I(1)});
  EXPECT_EQ(out, "a 1\n");
  out.clear();
  // {{x}} follows a present reference once and names "no value".
  for (const Value& v : {present, absent, Value(), F(1e6), data}) {
    appendPrinted(&out, v);
    out += "|";
  }
  // The four short results and their bars take 10, 6, 11 and 6 characters, 33 in all. The 34th is
  // the opening brace of the whole article, whose remaining fields are left unchecked.
  EXPECT_EQ(out.substr(0, 34), "{a.jpg A}|<nil>|<no value>|1e+06|{");
}

}  // namespace
}  // namespace bp::tmpl::testing
