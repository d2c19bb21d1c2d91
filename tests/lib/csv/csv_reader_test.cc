// Copyright 2026 The bucketpress Authors.

#include "lib/csv/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bp {
namespace {

using Records = std::vector<CsvRecord>;

// One accepted input and the records it must give. The name serves only to label a failure and
// plays no part in the comparison.
struct ReadCase {
  std::string name;
  std::string input;
  // One inner vector per record, in input order. Empty means the reader succeeds and finds no
  // record, which is not an error.
  Records records;
};

// Pins what the reader normalizes and what it leaves alone. A CR goes only before an LF or at the
// very end of the input, so "a\rb" keeps its CR. Empty lines vanish between records but stay
// inside quotes. In a quoted field two quotes stand for one: the four-quote field is an outer pair
// around one doubled quote and reads as a single quote character.
TEST(ReadAllCsvTest, Accepted) {
  const ReadCase cases[] = {
      {"empty input", "", {}},
      {"only empty lines", "\n\n\r\n\n", {}},
      {"one line without end", "a,b,c", {{"a", "b", "c"}}},
      {"line ends", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CR LF line ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"CR at the very end dropped", "a,b\r", {{"a", "b"}}},
      {"lone CR inside a line kept", "a\rb,c\n", {{"a\rb", "c"}}},
      {"empty lines skipped", "\na,b\n\n\nc,d\n\n", {{"a", "b"}, {"c", "d"}}},
      {"spaces kept", " a , b \n", {{" a ", " b "}}},
      {"line of spaces is one field", "   \n", {{"   "}}},
      {"empty fields", ",,\na,,\n", {{"", "", ""}, {"a", "", ""}}},
      {"trailing comma gives an empty field", "a,\n", {{"a", ""}}},
      {"quoted fields", "\"a\",\"b\"\n", {{"a", "b"}}},
      {"quoted empty field", "\"\",x\n", {{"", "x"}}},
      {"comma inside quotes", "\"b,1\",x\n", {{"b,1", "x"}}},
      {"doubled quote", "\"say \"\"hi\"\"\",\"\"\"\"\n", {{"say \"hi\"", "\""}}},
      {"line break inside quotes", "\"a\nb\",c\nd,e\n", {{"a\nb", "c"}, {"d", "e"}}},
      {"CR LF inside quotes becomes LF", "\"a\r\nb\"\r\n", {{"a\nb"}}},
      {"empty line inside quotes kept", "\"a\n\nb\"\n", {{"a\n\nb"}}},
      {"lone CR inside quotes kept", "\"a\rb\"\n", {{"a\rb"}}},
      {"quoted field at the end without line end", "x,\"y\"", {{"x", "y"}}},
      {"no comment lines", "#a,b\n", {{"#a", "b"}}},
      {"byte-order mark kept", "\xEF\xBB\xBFname,bucket\n", {{"\xEF\xBB\xBFname", "bucket"}}},
      {"bytes kept as they are", "\xC3\xA9,\xFF\n", {{"\xC3\xA9", "\xFF"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Records> r = readAllCsv(c.input);
    // ASSERT leaves the whole test at the first rejected input, because the next line dereferences
    // the result and needs a value there.
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(*r, c.records);
  }
}

struct ErrorCase {
  std::string name;
  std::string input;
  // The whole message, compared exactly, so any change of wording or position in the reader shows
  // up here.
  std::string error;
};

// Lines and columns count from 1, and skipped empty lines count too. For text after a closing
// quote the column is that of the quote: in x,"a"b it is 5. An unclosed quote is reported one past
// the end of the input's last line, its LF included: a,"bc gives 6, and 7 with the LF. The
// record's starting line is put in front when the fault lies on a later line. The first record
// sets the number of fields for the rest.
TEST(ReadAllCsvTest, Rejected) {
  const ErrorCase cases[] = {
      {"bare quote", "a,b\nc,d\"e\n",
       "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"quote after leading space", "a, \"b\"\n",
       "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"bare quote at field end", "ab\"\n",
       "parse error on line 1, column 3: bare \" in non-quoted-field"},
      {"text after closing quote", "x,\"a\"b,c\n",
       "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"space after closing quote", "\"a\" ,b\n",
       "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"unclosed quote at end", "a,\"bc",
       "parse error on line 1, column 6: extraneous or missing \" in quoted-field"},
      {"unclosed quote before final line end", "a,\"bc\n",
       "parse error on line 1, column 7: extraneous or missing \" in quoted-field"},
      {"unclosed quote over several lines", "h\n\"a\nbc\n",
       "record on line 2; parse error on line 3, column 4: extraneous or missing \" in "
       "quoted-field"},
      {"fault on a later line of a quoted field", "h,i\n\"a\nb\"c,d\n",
       "record on line 2; parse error on line 3, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"one field too many", "a,b,c\n1,2,3,\n", "record on line 2: wrong number of fields"},
      {"one field too few", "a,b,c\n1,2\n", "record on line 2: wrong number of fields"},
      {"line of spaces against three columns", "a,b,c\n\n  \n",
       "record on line 3: wrong number of fields"},
      {"line counted from where the record starts", "a,b\n\"x\ny\"\n",
       "record on line 2: wrong number of fields"},
      {"first fault wins", "a\"\n1,2\n",
       "parse error on line 1, column 2: bare \" in non-quoted-field"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Records> r = readAllCsv(c.input);
    // A result that is unexpectedly good has no error to compare, so the test stops here.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().message(), c.error);
  }
}

}  // namespace
}  // namespace bp
