// Copyright 2026 The bucketpress Authors.

#include "lib/sqlite/read_ahead.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/testutil.h"

namespace bp {
namespace {

using bp::testing::TempDir;

sqlite3* open(const std::string& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, flags, vfs), SQLITE_OK) << sqlite3_errmsg(db);
  return db;
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
}

// Every row of `t` in id order, as "id:text" lines, read in one statement.
std::string dump(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT id, body FROM t ORDER BY id", -1, &stmt, nullptr),
            SQLITE_OK);
  std::string out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    out += fmt::format("{}:", sqlite3_column_int64(stmt, 0));
    out.append(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
               static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
    out += '\n';
  }
  EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return out;
}

std::string text(std::mt19937& rng, size_t n) {
  std::string s(n, ' ');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

// Tables of rows from empty to several pages long, in files with small and
// large pages, in both journal modes; rows deleted and inserted again so that
// pages are reused out of order. Read through the read-ahead VFS, every row
// and every page (integrity check) reads as through the default one.
TEST(ReadAheadTest, ReadsLikeTheDefaultVfs) {
  for (const char* journal : {"DELETE", "WAL"}) {
    for (int pageSize : {512, 4096, 65536}) {
      SCOPED_TRACE(fmt::format("{} journal, page size {}", journal, pageSize));
      TempDir dir;
      const std::string path = dir.file("t.db");
      sqlite3* w = open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      exec(w, fmt::format("PRAGMA page_size={}; PRAGMA journal_mode={};"
                          "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)",
                          pageSize, journal));
      std::mt19937 rng(pageSize);
      sqlite3_stmt* ins = nullptr;
      sqlite3_prepare_v2(w, "INSERT INTO t (body) VALUES (?)", -1, &ins, nullptr);
      auto insert = [&](int rows) {
        exec(w, "BEGIN");
        for (int i = 0; i < rows; ++i) {
          const std::string body = text(rng, rng() % 3 == 0 ? rng() % 40000 : rng() % 300);
          sqlite3_bind_text(ins, 1, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
          sqlite3_step(ins);
          sqlite3_reset(ins);
        }
        exec(w, "COMMIT");
      };
      insert(400);
      exec(w, "DELETE FROM t WHERE id % 3 = 0");
      insert(200);
      sqlite3_finalize(ins);

      sqlite3* plain = open(path, SQLITE_OPEN_READONLY, nullptr);
      sqlite3* ahead = open(path, SQLITE_OPEN_READONLY, readAheadVfs());
      const std::string want = dump(plain);
      EXPECT_EQ(dump(ahead), want);
      sqlite3_stmt* check = nullptr;
      sqlite3_prepare_v2(ahead, "PRAGMA integrity_check", -1, &check, nullptr);
      ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
      sqlite3_finalize(check);
      sqlite3_close(ahead);
      sqlite3_close(plain);
      sqlite3_close(w);
    }
  }
}

// A reader that stays open sees what a writer changed between two of its
// transactions, in place (rows of the same size on the same pages) and by
// growing the file: no page of an earlier transaction is served again.
TEST(ReadAheadTest, EveryTransactionSeesTheLatestWrites) {
  for (const char* journal : {"DELETE", "WAL"}) {
    SCOPED_TRACE(journal);
    TempDir dir;
    const std::string path = dir.file("t.db");
    sqlite3* w = open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    exec(w, fmt::format("PRAGMA journal_mode={}; CREATE TABLE t (id INTEGER PRIMARY KEY, body "
                        "TEXT); BEGIN",
                        journal));
    for (int i = 1; i <= 50; ++i) {
      exec(w, fmt::format("INSERT INTO t VALUES ({}, printf('%.5000c', 'a'))", i));
    }
    exec(w, "COMMIT");
    sqlite3* r = open(path, SQLITE_OPEN_READONLY, readAheadVfs());
    std::string before = dump(r);
    EXPECT_NE(before.find("1:aaa"), std::string::npos);

    exec(w, "UPDATE t SET body = printf('%.5000c', 'b')");
    EXPECT_EQ(dump(r), dump(w));
    EXPECT_EQ(dump(r).find("1:aaa"), std::string::npos);

    exec(w, "INSERT INTO t VALUES (51, printf('%.90000c', 'c'))");
    EXPECT_EQ(dump(r), dump(w));
    EXPECT_EQ(sqlite3_file_control(r, "main", kReadAheadDropWindow, nullptr), SQLITE_OK);
    EXPECT_EQ(dump(r), dump(w));
    sqlite3_close(r);
    sqlite3_close(w);
  }
}

// A file that cannot be opened is SQLite's usual error, and nothing leaks
// or crashes on the way.
TEST(ReadAheadTest, AFailedOpenIsReported) {
  TempDir dir;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(dir.file("missing.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            readAheadVfs()),
            SQLITE_CANTOPEN);
  sqlite3_close(db);
}

}  // namespace
}  // namespace bp
