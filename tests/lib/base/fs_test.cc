// Copyright 2026 The bucketpress Authors.

#include "lib/base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "tests/testutil.h"

namespace bp {
namespace {

TEST(CleanPathTest, Lexical) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},          {".", "."},          {"a/b", "a/b"},         {"a//b/", "a/b"},
      {"/a/./b", "/a/b"}, {"a/../b", "b"},     {"a/../../b", "../b"},  {"/../a", "/a"},
      {"../..", "../.."}, {"/", "/"},          {"a/b/..", "a"},        {"//x//", "/x"},
      {"é/./ü/", "é/ü"},
      // Already clean, or one element away from it.
      {"/a/b", "/a/b"},   {"a..b/.c", "a..b/.c"}, {"./a", "a"},          {"a/.", "a"},
      {"..", ".."},       {"a/", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(JoinPathTest, SkipsEmptyPartsAndCleans) {
  EXPECT_EQ(joinPath({"/root", "", "a", "/abs", "../b"}), "/root/a/b");
  EXPECT_EQ(joinPath({"", ""}), "");
  EXPECT_EQ(dirName("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(dirName("c.txt"), ".");
  EXPECT_EQ(baseName("/a/b/c.txt"), "c.txt");
}

TEST(FsTest, ListDirSortsByteOrderAndMarksFolders) {
  testing::TempDir dir;
  for (const char* f : {"b.db", "A.sqlite", "c.DB"}) testing::writeFile(dir.file(f), "");
  ASSERT_TRUE(makeDirs(dir.file("d.db/inner"), 0755).ok());
  Result<std::vector<DirEntry>> entries = listDir(dir.path());
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name + (e.isDir ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"A.sqlite", "b.db", "c.DB", "d.db/"}));

  Result<std::vector<DirEntry>> missing = listDir(dir.file("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(), "open " + dir.file("nope") + ": no such file or directory");
}

TEST(FsTest, StatTellsMissingFromOtherFailures) {
  testing::TempDir dir;
  testing::writeFile(dir.file("file"), "x");
  EXPECT_EQ(statPath(dir.file("file")), PathState::kExists);
  EXPECT_EQ(statPath(dir.file("none")), PathState::kNotExist);
  Status why;
  EXPECT_EQ(statPath(dir.file("file/below"), &why), PathState::kError);  // a path through a file
  EXPECT_NE(why.message().find("not a directory"), std::string::npos);
}

TEST(FsTest, MakeDirsAndFileRoundTrip) {
  testing::TempDir dir;
  const std::string deep = dir.file("x/y/z");
  ASSERT_TRUE(makeDirs(deep, 0755).ok());
  ASSERT_TRUE(makeDirs(deep, 0755).ok());  // existing is fine
  testing::writeFile(dir.file("plain"), "");
  EXPECT_FALSE(makeDirs(dir.file("plain/sub"), 0755).ok());

  ASSERT_TRUE(writeWholeFile(deep + "/f", "hello", 0644).ok());
  EXPECT_EQ(*readWholeFile(deep + "/f"), "hello");
  EXPECT_FALSE(readWholeFile(deep).ok());  // a folder opens but cannot be read
}

TEST(FsTest, ReplaceFileIsAllOrNothing) {
  testing::TempDir dir;
  const std::string path = dir.file("page.html");
  testing::writeFile(path, "old");
  ASSERT_TRUE(replaceFile(path, "new content", 0644).ok());
  EXPECT_EQ(testing::readFile(path), "new content");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Renaming over a folder fails: the folder stays, no temporary file remains.
  ASSERT_TRUE(makeDirs(dir.file("taken.html/inner"), 0755).ok());
  EXPECT_FALSE(replaceFile(dir.file("taken.html"), "x", 0644).ok());
  EXPECT_EQ(listDir(dir.path())->size(), 2u);
}

TEST(FsTest, OpenFolderLocatesOnlyPathsInsideIt) {
  testing::TempDir dir;
  const std::string site = dir.file("site");
  ASSERT_TRUE(makeDirs(site + "/sub", 0755).ok());
  const OpenFolder folder(site + "/./");  // held by its clean path
  ASSERT_TRUE(folder.isOpen());
  const struct {
    std::string path;
    const char* name;  // nullptr: used as it is, from the working folder
  } cases[] = {
      {site + "/a.html", "a.html"},
      {site + "/sub/b.html", "sub/b.html"},
      {site, nullptr},
      {site + "/", nullptr},
      {site + "2/c.html", nullptr},  // a sibling that shares the prefix
      {dir.file("d.html"), nullptr},
  };
  for (const auto& c : cases) {
    const auto [fd, name] = folder.locate(c.path);
    if (c.name == nullptr) {
      EXPECT_EQ(fd, AT_FDCWD) << c.path;
      EXPECT_EQ(name, c.path.c_str()) << c.path;
    } else {
      EXPECT_NE(fd, AT_FDCWD) << c.path;
      EXPECT_STREQ(name, c.name) << c.path;
    }
  }
  const OpenFolder missing(dir.file("none"));
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.locate(site + "/a.html").first, AT_FDCWD);
}

// A page written through the held folder lands in it; a link in its place
// is not followed.
TEST(FsTest, WriteInPlaceThroughAHeldFolder) {
  testing::TempDir dir;
  const std::string site = dir.file("site");
  ASSERT_TRUE(makeDirs(site + "/sub", 0755).ok());
  const OpenFolder folder(site);
  int openError = -1;
  ASSERT_TRUE(writeFileInPlace(site + "/sub/p.html", "page", 0644, &openError, &folder).ok());
  EXPECT_EQ(openError, 0);
  EXPECT_EQ(testing::readFile(site + "/sub/p.html"), "page");

  testing::writeFile(dir.file("target"), "kept");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), (site + "/link.html").c_str()), 0);
  EXPECT_FALSE(writeFileInPlace(site + "/link.html", "x", 0644, &openError, &folder).ok());
  EXPECT_EQ(openError, ELOOP);
  EXPECT_EQ(testing::readFile(dir.file("target")), "kept");
}

// A page written over an existing one holds exactly the new text, shorter or
// longer or empty, and keeps the file's permission bits.
TEST(FsTest, WriteInPlaceOverAnExistingFile) {
  testing::TempDir dir;
  const std::string page = dir.file("p.html");
  const struct {
    std::string before, after;
  } cases[] = {
      {"an older and longer page", "new"},
      {"old", "a newer and longer page"},
      {"old", ""},
      {"", "page"},
  };
  for (const auto& c : cases) {
    testing::writeFile(page, c.before);
    ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
    int openError = -1;
    ASSERT_TRUE(writeFileInPlace(page, c.after, 0644, &openError).ok()) << c.before;
    EXPECT_EQ(openError, 0);
    EXPECT_EQ(testing::readFile(page), c.after) << c.before;
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // A folder in the page's place fails the open, as it did.
  ASSERT_TRUE(makeDirs(dir.file("d.html"), 0755).ok());
  int openError = 0;
  EXPECT_FALSE(writeFileInPlace(dir.file("d.html"), "x", 0644, &openError).ok());
  EXPECT_EQ(openError, EISDIR);
}

TEST(FsTest, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
  testing::TempDir dir;
  // The id of a process that has ended.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);

  const std::string mine = tempPathIn(dir.path());
  EXPECT_EQ(dirName(mine), dir.path());
  EXPECT_NE(tempPathIn(dir.path()), mine);
  // The mark of this machine, the name's last part.
  const size_t hostAt = mine.rfind('-') + 1;
  const std::string host = mine.substr(hostAt, mine.size() - hostAt - 4);
  ASSERT_EQ(host.size(), 8u) << mine;
  const std::string otherHost = host == "00000000" ? "00000001" : "00000000";
  const std::string dot = ".bp-" + std::to_string(dead);
  const std::string stale = dir.file(dot + "-7-" + host + ".tmp");
  const std::string staleOlderName = dir.file(dot + "-8.tmp");  // no machine: taken for this one
  const std::vector<std::string> kept = {
      mine, dir.file(".bp-1-0-" + host + ".tmp"),  // the init process runs
      dir.file(dot + "-9-" + otherHost + ".tmp"),  // another machine's process may run
      dir.file(".bp-x-1.tmp"), dir.file(dot + "-.tmp"), dir.file(dot + "-1-zz.tmp"),
      dir.file(".page.html.tmp"), dir.file("a1.html")};
  for (const auto& f : kept) testing::writeFile(f, "x");
  testing::writeFile(stale, "half a page");
  testing::writeFile(staleOlderName, "half a page");
  // In folders below too (site folders, folders of pages), but not through a
  // link to a folder elsewhere.
  const std::string deepStale = dir.file("site/sub/.bp-" + std::to_string(dead) + "-2.tmp");
  testing::writeFile(deepStale, "half a page");
  testing::TempDir elsewhere;
  const std::string linkedStale = elsewhere.file(".bp-" + std::to_string(dead) + "-3.tmp");
  testing::writeFile(linkedStale, "not ours to walk into");
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), dir.file("link").c_str()), 0);
  removeStaleTempFiles(dir.path());
  EXPECT_FALSE(testing::exists(stale));
  EXPECT_FALSE(testing::exists(staleOlderName));
  EXPECT_FALSE(testing::exists(deepStale));
  EXPECT_TRUE(testing::exists(linkedStale));
  for (const auto& f : kept) EXPECT_TRUE(testing::exists(f)) << f;
}

// The system would read a path only up to a NUL byte and act on the file
// named by what comes before it; every helper refuses such a path instead,
// and nothing is created or changed under the shortened name.
TEST(FsTest, PathWithNulByteIsRefused) {
  testing::TempDir dir;
  const std::string script = dir.file("ars.js");
  testing::writeFile(script, "// script");
  const std::string afterName = script + std::string("\0.html", 6);
  const std::string inFolder = dir.file(std::string("sub\0x", 5)) + "/page.html";

  errno = 0;
  EXPECT_EQ(sysPath(afterName), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(sysPath(script), script.c_str());

  const struct {
    const char* op;
    std::function<Status(const std::string&)> call;
  } helpers[] = {
      {"stat",
       [](const std::string& p) {
         Status why;
         EXPECT_EQ(statPath(p, &why), PathState::kError);
         return why;
       }},
      {"open", [](const std::string& p) { return listDir(p).status(); }},
      {"open", [](const std::string& p) { return readWholeFile(p).status(); }},
      {"open", [](const std::string& p) { return writeWholeFile(p, "page", 0644); }},
      {"open", [](const std::string& p) { return replaceFile(p, "page", 0644); }},
      {"mkdir", [](const std::string& p) { return makeDirs(p, 0755); }},
      {"open",
       [&](const std::string& p) {
         const OpenFolder folder(dir.path());
         int openError = 0;
         return writeFileInPlace(p, "page", 0644, &openError, &folder);
       }},
  };
  for (const std::string& path : {afterName, inFolder}) {
    for (const auto& h : helpers) {
      EXPECT_EQ(h.call(path).message(), std::string(h.op) + " " + path + ": invalid argument");
    }
  }
  EXPECT_FALSE(pathExists(afterName));
  EXPECT_EQ(testing::readFile(script), "// script");
  EXPECT_EQ(listDir(dir.path())->size(), 1u);  // no temporary file, no "sub"
}

}  // namespace
}  // namespace bp
