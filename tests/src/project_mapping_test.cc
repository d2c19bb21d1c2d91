// Copyright 2026 The bucketpress Authors.

#include "src/project.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace bp {
namespace {

using testing::TempDir;
using testing::writeFile;

// Writes CSV files to temporary folders, reads them through readCreateCsv and compares the
// mappings or the full error text. One test varies the content under a fixed file name, the other
// varies the path over fixed content. Both must call setProjectRoot before reading, since the path
// given is resolved under that shared root. Success gives the rows in file order, while a fault in
// any row gives only an error.
struct MappingCase {
  std::string name;
  std::string content;            // of <root>/CREATE.csv
  std::vector<Mapping> mappings;  // expected when `error` is empty
  // Last and with a default, so that cases which succeed can leave it out.
  std::string error = "";
};

// Each case writes CREATE.csv into a fresh project root and reads it by the
// default name.
TEST(ReadCreateCsvTest, Contents) {
  // Expected mappings list bucket, foldering, name, whatever the column order in the file: the row
  // "ada, b1 , site-one ,x" under "Name,BUCKET,Foldering,Notes" gives b1, site-one, ada. With two
  // bucket columns, "a,f,n,b" gives b. A byte-order mark becomes part of the first header name, so
  // it does harm only when that column is a required one. Some literals are split after a \x
  // escape because the next letter, such as E or b, is a hex digit and would be read as part of
  // the escape.
  const MappingCase cases[] = {
      {"columns found by name in any order and case, values trimmed",
       "Name,BUCKET,Foldering,Notes\nada, b1 , site-one ,x\n",
       {{"b1", "site-one", "ada"}}},
      {"rows in file order, repeats kept, CR LF line ends",
       "bucket,foldering,name\r\nb1,f1,n1\r\nb2,f2,n2\r\nb1,f1,n3\r\n",
       {{"b1", "f1", "n1"}, {"b2", "f2", "n2"}, {"b1", "f1", "n3"}}},
      {"rightmost of equal header names wins",
       "bucket,foldering,name,bucket\na,f,n,b\n",
       {{"b", "f", "n"}}},
      {"header cells trimmed of Unicode white space",
       " bucket,\tfoldering\t,name\xC2\xA0\nb,f,n",
       {{"b", "f", "n"}}},
      {"header cells lowered by Unicode rules (Kelvin sign, dotted capital I)",
       "BUC\xE2\x84\xAA"
       "ET,FOLDER\xC4\xB0NG,Name\nb,f,n\n",
       {{"b", "f", "n"}}},
      {"values trimmed of Unicode white space, inner space kept",
       "bucket,foldering,name\n\xC2\xA0 b1\t,\xE3\x80\x80site one\xE2\x80\xA8,\" Ada  Lovelace "
       "\"\n",
       {{"b1", "site one", "Ada  Lovelace"}}},
      {"a line break inside a quoted value is trimmed at the ends only",
       "bucket,foldering,name\nb,f,\"\nAda\nL\n\"\n",
       {{"b", "f", "Ada\nL"}}},
      {"row of empty fields gives empty values", "bucket,foldering,name\n,,\n", {{"", "", ""}}},
      {"quoted value with a comma", "bucket,foldering,name\n\"b,1\",f,n\n", {{"b,1", "f", "n"}}},
      {"empty lines between rows skipped",
       "\nbucket,foldering,name\n\nb1,f1,n1\n\n\nb2,f2,n2",
       {{"b1", "f1", "n1"}, {"b2", "f2", "n2"}}},
      {"byte-order mark before another first column is harmless",
       "\xEF\xBB\xBFnotes,bucket,foldering,name\nx,b,f,n\n",
       {{"b", "f", "n"}}},
      // Errors.
      {"byte-order mark hides the first column",
       "\xEF\xBB\xBF"
       "bucket,foldering,name\nb,f,n\n",
       {},
       "CSV missing required columns (bucket, foldering, name): no bucket in the header line "
       "\"bucket,foldering,name\" after a byte-order mark, which is part of the first column's "
       "name"},
      {"missing column",
       "bucket,folder,name\r\nb,f,n\r\n",
       {},
       "CSV missing required columns (bucket, foldering, name): no foldering in the header line "
       "\"bucket,folder,name\""},
      {"header cell with other text",
       "bucket,foldering,name x\nb,f,n\n",
       {},
       "CSV missing required columns (bucket, foldering, name): no name in the header line "
       "\"bucket,foldering,name x\""},
      {"another separator",
       "bucket;foldering;name\nb;f;n\n",
       {},
       "CSV missing required columns (bucket, foldering, name): no bucket, foldering, name in "
       "the header line \"bucket;foldering;name\""},
      {"empty file", "", {}, "CSV has no data rows"},
      {"only empty lines", "\n\r\n\n", {}, "CSV has no data rows"},
      {"header alone", "bucket,foldering,name\n\n", {}, "CSV has no data rows"},
      {"extra trailing comma",
       "bucket,foldering,name\nb,f,n,\n",
       {},
       "error reading CSV: record on line 2: wrong number of fields"},
      {"line of spaces",
       "bucket,foldering,name\nb,f,n\n   \n",
       {},
       "error reading CSV: record on line 3: wrong number of fields"},
      {"bare quote",
       "bucket,foldering,name\nb,f\"x,n\n",
       {},
       "error reading CSV: parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"unclosed quote",
       "bucket,foldering,name\nb,f,\"n\n",
       {},
       "error reading CSV: parse error on line 2, column 8: extraneous or missing \" in "
       "quoted-field"},
      {"fault in a later row returns no mapping at all",
       "bucket,foldering,name\nb,f,n\nb2,f2\n",
       {},
       "error reading CSV: record on line 3: wrong number of fields"},
  };
  for (const MappingCase& c : cases) {
    // Adds the case name to each failure below, which would otherwise show only the shared line in
    // the loop.
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Has to be done for each case, because every case has its own folder and the file name passed
    // below is relative.
    setProjectRoot(dir.path());
    writeFile(dir.file("CREATE.csv"), c.content);
    Result<std::vector<Mapping>> r = readCreateCsv("CREATE.csv");
    if (c.error.empty()) {
      // A failed ASSERT leaves the whole test, so the cases after it do not run.
      ASSERT_TRUE(r.ok()) << r.status().message();
      // Compares whole vectors, so order, count and repeated rows all matter.
      EXPECT_EQ(*r, c.mappings);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.status().message(), c.error);
    }
  }
}

// One path argument and its outcome. The readable files all hold the same content, so a case
// differs only in how its path is resolved and opened.
struct PathCase {
  std::string name;
  std::string arg;    // as typed on the command line
  std::string error;  // "" when the file is read; "<root>" stands for the root
};

// The path is resolved under the project root. The layout: <tmp>/root is the
// root and holds CREATE.csv, sub/m.csv, abs/m.csv and a folder dir;
// <tmp>/beside.csv lies next to the root.
TEST(ReadCreateCsvTest, Paths) {
  // "./sub/../sub//m.csv" is cleaned to sub/m.csv, and "/etc/nope.csv" is looked up, and named in
  // the error, as <root>/etc/nope.csv. On POSIX systems a folder can be opened for reading and
  // fails only at the first read, so those two cases expect "error reading CSV" and not "cannot
  // open".
  const PathCase cases[] = {
      {"default name", "CREATE.csv", ""},
      {"relative path", "sub/m.csv", ""},
      {"dot elements cleaned", "./sub/../sub//m.csv", ""},
      {"absolute path placed under the root", "/abs/m.csv", ""},
      {"leading .. reaches beside the root", "../beside.csv", ""},
      {"missing file", "nope.csv",
       "cannot open <root>/nope.csv: open <root>/nope.csv: no such file or directory"},
      {"missing absolute path named as resolved", "/etc/nope.csv",
       "cannot open <root>/etc/nope.csv: open <root>/etc/nope.csv: no such file or directory"},
      {"folder opens but cannot be read", "dir",
       "error reading CSV: read <root>/dir: is a directory"},
      {"the root itself", "", "error reading CSV: read <root>: is a directory"},
  };
  TempDir tmp;
  // The root is one level below the temporary folder, so that "../beside.csv" still lands inside
  // it.
  const std::string root = tmp.file("root");
  const std::string csv = "bucket,foldering,name\nb,f,n\n";
  writeFile(root + "/CREATE.csv", csv);
  writeFile(root + "/sub/m.csv", csv);
  writeFile(root + "/abs/m.csv", csv);
  // Nothing here creates folders directly, so the layout relies on writeFile to make missing
  // parents. The file keep is there only so that dir exists.
  writeFile(root + "/dir/keep", "");
  writeFile(tmp.file("beside.csv"), csv);
  // One root serves all cases, since none of them changes the files.
  setProjectRoot(root);

  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<Mapping>> r = readCreateCsv(c.arg);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.status().message();
      // Every readable file holds the single row b,f,n, so this one value fits each case that
      // succeeds.
      EXPECT_EQ(*r, (std::vector<Mapping>{{"b", "f", "n"}}));
      continue;
    }
    ASSERT_FALSE(r.ok());
    std::string want = c.error;
    // Replaces every placeholder, as the "cannot open" messages name the path twice. The 6 is the
    // length of "<root>". The search starts from the front each time and ends because the real
    // root does not contain the placeholder.
    for (size_t at; (at = want.find("<root>")) != std::string::npos;) want.replace(at, 6, root);
    EXPECT_EQ(r.status().message(), want);
  }
}

}  // namespace
}  // namespace bp
