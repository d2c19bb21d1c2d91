// Copyright 2026 The bucketpress Authors.
//
// The article stream: lists the data folder, pages through the `posts` table
// of every SQLite file by id cursor, converts each row into an Article and
// sends it to the driver; ends with one completion value.

#include "src/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <simdjson.h>

#include "lib/base/fs.h"
#include "lib/base/hash.h"
#include "lib/base/memory.h"
#include "lib/sqlite/read_ahead.h"
#include "lib/text/date.h"
#include "lib/text/percent.h"
#include "lib/text/unicode.h"
#include "src/project.h"

namespace bp {

// ---- images column ---------------------------------------------------------

namespace {

// The member of an image that a key names: exact key first, then one equal
// without regard to letter case.
std::string* imageField(Image& img, std::string_view key) {
  if (key == "image_url") return &img.ImageURL;
  if (key == "title") return &img.Title;
  std::string lower = toLower(key);
  if (lower == "image_url") return &img.ImageURL;
  if (lower == "title") return &img.Title;
  return nullptr;
}

}  // namespace

std::vector<Image> decodeImages(std::string_view json) {
  std::vector<Image> images;
  decodeImagesInto(json, &images);
  return images;
}

void resizeImages(std::vector<Image>* images, size_t n) {
  // A few dozen are enough for lists of a few images each.
  constexpr size_t kMaxSpares = 64;
  thread_local std::vector<Image> spares;
  while (images->size() > n) {
    if (spares.size() < kMaxSpares) spares.push_back(std::move(images->back()));
    images->pop_back();
  }
  while (images->size() < n) {
    if (spares.empty()) {
      images->emplace_back();
    } else {
      images->push_back(std::move(spares.back()));
      spares.pop_back();
    }
  }
}

void decodeImagesInto(std::string_view json, std::vector<Image>* images) {
  // One parser per thread keeps its buffers from row to row.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element doc;
  simdjson::dom::array array;
  if (parser.parse(json.data(), json.size(), /*realloc_if_needed=*/true).get(doc) ||
      doc.get_array().get(array)) {  // the text null lands here too
    images->clear();
    return;
  }
  size_t n = 0;
  for (simdjson::dom::element element : array) {
    simdjson::dom::object object;
    if (element.get_object().get(object)) {
      images->clear();
      return;
    }
    if (n == images->size()) resizeImages(images, n + 1);
    Image& img = (*images)[n++];
    img.ImageURL.clear();
    img.Title.clear();
    // Members in text order: a later duplicate wins, a null leaves the field.
    for (simdjson::dom::key_value_pair member : object) {
      std::string* target = imageField(img, member.key);
      if (target == nullptr || member.value.is_null()) continue;
      std::string_view value;
      if (member.value.get_string().get(value)) {
        images->clear();
        return;
      }
      target->assign(value);
    }
  }
  resizeImages(images, n);
}

// ---- stored dates ----------------------------------------------------------

namespace {

// A cursor over a date-time text; each read either advances or fails.
struct TimeScanner {
  std::string_view s;
  size_t pos = 0;

  bool done() const { return pos == s.size(); }
  bool literal(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Exactly `n` digits.
  bool digits(int n, int* out) {
    if (s.size() - pos < static_cast<size_t>(n)) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      char c = s[pos + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos += static_cast<size_t>(n);
    *out = v;
    return true;
  }
  // One or two digits.
  bool shortNumber(int* out) {
    if (!digits(1, out)) return false;
    int next;
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits(1, &next)) *out = *out * 10 + next;
    return true;
  }
};

// A parsed stored time: civil fields, nanoseconds and the offset from UTC.
struct StoredTime {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int nanos = 0;
  int offsetMinutes = 0;
};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

bool scanDate(TimeScanner& sc, StoredTime* t) {
  return sc.digits(4, &t->year) && sc.literal('-') && sc.digits(2, &t->month) && t->month >= 1 &&
         t->month <= 12 && sc.literal('-') && sc.digits(2, &t->day) && t->day >= 1 &&
         t->day <= daysIn(t->year, t->month);
}

// HH:MM, then with `seconds` :SS and an optional fraction (point or comma).
bool scanClock(TimeScanner& sc, StoredTime* t, bool seconds) {
  if (!sc.shortNumber(&t->hour) || t->hour > 23 || !sc.literal(':') ||
      !sc.digits(2, &t->minute) || t->minute > 59) {
    return false;
  }
  if (!seconds) return true;
  if (!sc.literal(':') || !sc.digits(2, &t->second) || t->second > 59) return false;
  if (sc.pos + 1 < sc.s.size() && (sc.s[sc.pos] == '.' || sc.s[sc.pos] == ',') &&
      std::isdigit(static_cast<unsigned char>(sc.s[sc.pos + 1]))) {
    ++sc.pos;
    int scale = 100000000;
    while (sc.pos < sc.s.size() && std::isdigit(static_cast<unsigned char>(sc.s[sc.pos]))) {
      t->nanos += (sc.s[sc.pos] - '0') * scale;  // digits past nanoseconds are dropped
      scale /= 10;
      ++sc.pos;
    }
  }
  return true;
}

// +HH:MM (colon) or +HHMM (no colon).
bool scanOffset(TimeScanner& sc, StoredTime* t, bool colon) {
  int sign = 0;
  if (sc.literal('+')) {
    sign = 1;
  } else if (sc.literal('-')) {
    sign = -1;
  } else {
    return false;
  }
  int hh, mm;
  if (!sc.digits(2, &hh) || (colon && !sc.literal(':')) || !sc.digits(2, &mm) || hh > 24 ||
      mm > 60) {
    return false;
  }
  t->offsetMinutes = sign * (hh * 60 + mm);
  return true;
}

// A zone abbreviation such as UTC or CEST, or a numeric one such as +07.
bool scanZoneName(TimeScanner& sc) {
  size_t start = sc.pos;
  while (sc.pos < sc.s.size() && std::isupper(static_cast<unsigned char>(sc.s[sc.pos]))) ++sc.pos;
  size_t letters = sc.pos - start;
  if (letters >= 3 && letters <= 5) return true;
  sc.pos = start;
  if (!sc.literal('+') && !sc.literal('-')) return false;
  int hh, mm;
  if (!sc.digits(2, &hh)) return false;
  sc.digits(2, &mm);
  return true;
}

// The forms tried after the long form, in order.
enum class Form { kSpaceOffset, kTOffset, kSpace, kT, kSpaceMinutes, kTMinutes, kDate };

bool parseForm(std::string_view text, Form form, StoredTime* t) {
  TimeScanner sc{text};
  *t = StoredTime{};
  if (!scanDate(sc, t)) return false;
  if (form != Form::kDate) {
    const bool spaced = form == Form::kSpaceOffset || form == Form::kSpace ||
                        form == Form::kSpaceMinutes;
    if (!sc.literal(spaced ? ' ' : 'T')) return false;
    const bool seconds = form != Form::kSpaceMinutes && form != Form::kTMinutes;
    if (!scanClock(sc, t, seconds)) return false;
    if ((form == Form::kSpaceOffset || form == Form::kTOffset) && !scanOffset(sc, t, true)) {
      return false;
    }
  }
  return sc.done();
}

// "YYYY-MM-DD HH:MM:SS[.fraction] +HHMM ABC", the form a time prints in when
// it was stored from a program's own time value.
bool parseLongForm(std::string_view text, StoredTime* t) {
  size_t m = text.find("m=");
  if (m != std::string_view::npos && m > 0) text = text.substr(0, m);
  text = trimSpace(text);
  TimeScanner sc{text};
  *t = StoredTime{};
  return scanDate(sc, t) && sc.literal(' ') && scanClock(sc, t, true) && sc.literal(' ') &&
         scanOffset(sc, t, false) && sc.literal(' ') && scanZoneName(sc) && sc.done();
}

// The RFC 3339 text of a stored time, built without the heap.
using TimeText = fmt::basic_memory_buffer<char, 64>;

void formatRfc3339(const StoredTime& t, TimeText* out) {
  auto at = std::back_inserter(*out);
  fmt::format_to(at, "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", t.year, t.month, t.day, t.hour,
                 t.minute, t.second);
  if (t.nanos != 0) {
    // Nine digits less the trailing zeros.
    int fraction = t.nanos;
    int digits = 9;
    for (; fraction % 10 == 0; fraction /= 10) --digits;
    fmt::format_to(at, ".{:0{}d}", fraction, digits);
  }
  if (t.offsetMinutes == 0) {
    out->push_back('Z');
  } else {
    int off = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    fmt::format_to(at, "{}{:02d}:{:02d}", t.offsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
  }
}

// Writes the RFC 3339 form of `text` to `out` when it is a stored time in
// one of the accepted forms; returns whether it is.
bool storedTimeToRfc3339(std::string_view text, TimeText* out) {
  StoredTime t;
  bool parsed = parseLongForm(text, &t);
  if (!parsed) {
    std::string_view s = text;
    if (s.ends_with('Z')) s.remove_suffix(1);
    for (Form form : {Form::kSpaceOffset, Form::kTOffset, Form::kSpace, Form::kT,
                      Form::kSpaceMinutes, Form::kTMinutes, Form::kDate}) {
      if ((parsed = parseForm(s, form, &t))) break;
    }
  }
  if (parsed) formatRfc3339(t, out);
  return parsed;
}

}  // namespace

std::string normalizeStoredTime(std::string_view text) {
  TimeText rfc3339;
  if (!storedTimeToRfc3339(text, &rfc3339)) return std::string(text);
  return std::string(rfc3339.data(), rfc3339.size());
}

// ---- the stream ------------------------------------------------------------

namespace {

// The columns of an article, and the rule a row that holds one meets: an
// images text that is neither empty nor "[]", and a content that is not
// NULL and not blank (TRIM, which removes spaces only, leaves something).
// Spelt out as literals, so that each query below is one literal.
#define BP_ARTICLE_COLUMNS "id, keyword, slug, images, ai_title, ai_content, created_at\n"
#define BP_HAS_IMAGES "AND images IS NOT NULL AND images != '' AND images != '[]'\n"
#define BP_HAS_CONTENT "AND ai_content IS NOT NULL AND TRIM(ai_content) != ''\n"

// A page of the rows that hold an article.
constexpr const char* kExactPageQuery =
    "SELECT " BP_ARTICLE_COLUMNS "FROM posts\nWHERE id > ?\n" BP_HAS_IMAGES BP_HAS_CONTENT
    "ORDER BY id ASC\nLIMIT ?";

// The same page with the blank contents still in it, for the stream to pass
// over (isBlankContent): SQLite would load every content twice for the
// TRIM test, once for it and once for the result, and copy it a third time.
// Exact only where the texts are UTF-8, as TRIM sees them.
constexpr const char* kPageQuery =
    "SELECT " BP_ARTICLE_COLUMNS "FROM posts\nWHERE id > ?\n" BP_HAS_IMAGES
    "AND ai_content IS NOT NULL\n"
    "ORDER BY id ASC\nLIMIT ?";

// The ids of the rows that hold an article, from the one after a cursor on:
// how a stream passes over rows it does not read.
constexpr const char* kIdQuery =
    "SELECT id\nFROM posts\nWHERE id > ?\n" BP_HAS_IMAGES BP_HAS_CONTENT "ORDER BY id ASC\nLIMIT ?";

#undef BP_ARTICLE_COLUMNS
#undef BP_HAS_IMAGES
#undef BP_HAS_CONTENT

// Rows passed over per query at most: ids are small, and a query is a
// transaction of its own.
constexpr int64_t kPassOverPage = 4096;

enum Column { kId, kKeyword, kSlug, kImages, kAITitle, kAIContent, kCreatedAt, kColumns };

constexpr const char* kColumnNames[kColumns] = {"id",       "keyword",    "slug",      "images",
                                                "ai_title", "ai_content", "created_at"};

// Shortest decimal text of a real value, exponent form for very large or
// small magnitudes ("1.5", "100", "1e+21").
std::string realText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf, end);
}

Status scanError(int col, std::string_view what) {
  return Status::Error(fmt::format("column {} (\"{}\"): {}", col, kColumnNames[col], what));
}

// Copies `text` into `*out`, keeping the storage of a recycled article when
// it fits the text closely and taking storage of the text's size otherwise,
// so that a reused article neither allocates for every row nor keeps the
// room of the longest text it ever held.
void assignFitted(std::string* out, std::string_view text) {
  const size_t room = out->capacity();
  if (text.size() <= room && room - text.size() <= text.size() / 4 + 256) {
    out->assign(text);
  } else {
    *out = std::string(text);
  }
}

// The bytes of column `col`, of `type` SQLITE_TEXT or SQLITE_BLOB: a text in
// UTF-8, converted when the file stores its texts in UTF-16; a BLOB as
// stored. Valid until the column is read again or the row changes.
std::string_view columnBytes(sqlite3_stmt* stmt, int col, int type) {
  const void* data = type == SQLITE_TEXT ? sqlite3_column_text(stmt, col)
                                         : sqlite3_column_blob(stmt, col);
  const int n = sqlite3_column_bytes(stmt, col);  // after the conversion, if any
  if (data == nullptr) return std::string_view("", 0);  // empty, or out of memory
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(n));
}

// Reads column `col` as text: a text in UTF-8, a BLOB as stored, numbers as
// decimal text. NULL is an error unless `nullable`.
Status columnText(sqlite3_stmt* stmt, int col, bool nullable, std::string* out) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL:
      if (!nullable) return scanError(col, "converting NULL to string is unsupported");
      out->clear();
      return Status();
    case SQLITE_INTEGER:
      *out = std::to_string(sqlite3_column_int64(stmt, col));
      return Status();
    case SQLITE_FLOAT:
      *out = realText(sqlite3_column_double(stmt, col));
      return Status();
    case SQLITE_TEXT:
      assignFitted(out, columnBytes(stmt, col, SQLITE_TEXT));
      return Status();
    default:
      assignFitted(out, columnBytes(stmt, col, SQLITE_BLOB));
      return Status();
  }
}

Status columnID(sqlite3_stmt* stmt, int64_t* id) {
  int type = sqlite3_column_type(stmt, kId);
  if (type == SQLITE_INTEGER) {
    *id = sqlite3_column_int64(stmt, kId);
    return Status();
  }
  if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
    std::string text;
    columnText(stmt, kId, false, &text);
    const char* first = text.data();
    const char* last = first + text.size();
    if (!text.empty() && text[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, *id);
    if (ec == std::errc() && end == last && first != last) return Status();
    return scanError(kId, fmt::format("converting \"{}\" to an integer: invalid syntax", text));
  }
  return scanError(kId, type == SQLITE_NULL ? "converting NULL to int64 is unsupported"
                                            : "converting a real value to int64 is unsupported");
}

bool isTimeColumn(sqlite3_stmt* stmt, int col) {
  const char* decl = sqlite3_column_decltype(stmt, col);
  if (decl == nullptr) return false;
  std::string lower(decl);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "date" || lower == "datetime" || lower == "timestamp";
}

// Whether the current row's content is one that TRIM(ai_content) != ''
// rejects, in a file whose texts are UTF-8: a text or BLOB of spaces only
// (TRIM removes nothing else; a number is never blank).
bool isBlankContent(sqlite3_stmt* stmt) {
  const int type = sqlite3_column_type(stmt, kAIContent);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return false;
  const std::string_view content = columnBytes(stmt, kAIContent, type);
  return content.find_first_not_of(' ') == std::string_view::npos;
}

// Whether the texts of the open database `db` are stored in UTF-8.
bool storesUtf8(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  bool utf8 = false;
  if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(stmt, 0);
    utf8 = name != nullptr && std::string_view(reinterpret_cast<const char*>(name)) == "UTF-8";
  }
  sqlite3_finalize(stmt);
  return utf8;
}

// `createdAtIsTime`: the created_at column is declared DATE, DATETIME or
// TIMESTAMP, so its texts are read as times.
Status scanRow(sqlite3_stmt* stmt, bool createdAtIsTime, Article* a) {
  Status s = columnID(stmt, &a->ID);
  if (s.ok()) s = columnText(stmt, kKeyword, false, &a->Keyword);
  if (s.ok()) s = columnText(stmt, kSlug, false, &a->Slug);
  if (s.ok()) s = columnText(stmt, kAITitle, true, &a->AITitle);
  if (s.ok()) s = columnText(stmt, kAIContent, false, &a->AIContent);
  const int createdAtType = sqlite3_column_type(stmt, kCreatedAt);  // before it is read
  if (s.ok()) s = columnText(stmt, kCreatedAt, false, &a->CreatedAt);
  if (!s.ok()) return s;
  if (createdAtIsTime && createdAtType == SQLITE_TEXT) {
    // Converted in place: a recycled article keeps its storage.
    TimeText rfc3339;
    if (storedTimeToRfc3339(a->CreatedAt, &rfc3339)) {
      a->CreatedAt.assign(rfc3339.data(), rfc3339.size());
    }
  }
  // The images text is decoded straight from the row; a number is no list.
  const int imagesType = sqlite3_column_type(stmt, kImages);
  if (imagesType == SQLITE_TEXT || imagesType == SQLITE_BLOB) {
    decodeImagesInto(columnBytes(stmt, kImages, imagesType), &a->Images);
  } else {
    a->Images.clear();
  }
  return Status();
}

// The engine's error, naming the file: a data folder may hold many databases.
Status sqliteError(sqlite3* db, const std::string& dbPath) {
  if (sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK) {
    // A writer died inside a transaction: until its journal is rolled back
    // the file holds part of that transaction, and rolling back writes.
    return Status::Error(fmt::format(
        "{}: the journal {}-journal holds an unfinished write that must be rolled back first "
        "(open the database once with sqlite3)",
        dbPath, dbPath));
  }
  return Status::Error(fmt::format("{}: {}", dbPath, sqlite3_errmsg(db)));
}

// The size of the file `path`, or -1 when there is none.
off_t fileSize(const std::string& path) {
  struct stat st;
  const char* p = sysPath(path);
  return p != nullptr && ::stat(p, &st) == 0 ? st.st_size : -1;
}

// Whether the header of the database file `path` asks for WAL mode (read
// version 2, the byte at offset 19).
bool walModeHeader(const std::string& path) {
  const char* p = sysPath(path);
  int fd = p != nullptr ? ::open(p, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  unsigned char version = 0;
  const bool wal = ::pread(fd, &version, 1, 19) == 1 && version == 2;
  ::close(fd);
  return wal;
}

// Opens the database `dbPath` so that reading it leaves the file, its
// write-ahead log (-wal) and the log's index (-shm) exactly as they were: no
// checkpoint, no file created, changed or removed. A read-only connection
// alone is not enough: it creates a missing log and index, and writes into
// an index it can write. So:
//  - a log with its index beside it (a writer at work, or one killed): the
//    index is opened read-only too (readonly_shm), and SQLite reads the log
//    through the writer's index, or through a private copy of it when no
//    writer is left;
//  - a log that holds frames but has no index: refused, since reading the
//    log would create the index;
//  - a file in WAL mode without a log (closed cleanly, so the file holds
//    every change), or an empty file (beside which SQLite would delete a
//    log): immutable, which reads the file alone and takes no lock (a
//    writer that starts during the read is not held back);
//  - otherwise a rollback-journal database, read under the usual locks. A
//    journal left by a killed writer then fails the read: rolling it back
//    would write.
Status openStore(const std::string& dbPath, sqlite3** db) {
  const off_t dbSize = fileSize(dbPath);
  const off_t walSize = fileSize(dbPath + "-wal");
  const bool hasIndex = fileSize(dbPath + "-shm") >= 0;
  std::string_view params;
  if (dbSize == 0) {
    params = "immutable=1";
  } else if (walSize > 0 && !hasIndex) {
    return Status::Error(fmt::format(
        "error opening database {}: its write-ahead log {}-wal has no index {}-shm, and reading "
        "the log would create one (open the database once with sqlite3 to fold the log in)",
        dbPath, dbPath, dbPath));
  } else if (walSize >= 0 && hasIndex) {
    params = "readonly_shm=1";
  } else if (walModeHeader(dbPath)) {
    params = "immutable=1";
  }
  std::string uri = "file:" + percentEncodePath(dbPath);
  if (!params.empty()) uri += "?" + std::string(params);
  // Read ahead: the stream reads the table in order, and a system call per
  // page would cost more than the rest of reading a row.
  int rc = sqlite3_open_v2(uri.c_str(), db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           readAheadVfs());
  if (rc != SQLITE_OK) {
    Status cause = Status::Error(*db ? sqlite3_errmsg(*db) : sqlite3_errstr(rc));
    sqlite3_close(*db);
    *db = nullptr;
    return Status::Wrap(fmt::format("error opening database {}", dbPath), cause);
  }
  return Status();
}

// The heap memory an article holds, about.
size_t storageOf(const Article& a) {
  size_t n = sizeof(Article) + a.Keyword.capacity() + a.Slug.capacity() + a.AITitle.capacity() +
             a.AIContent.capacity() + a.CreatedAt.capacity();
  for (const Image& img : a.Images) {
    n += sizeof(Image) + img.ImageURL.capacity() + img.Title.capacity();
  }
  return n;
}

// Rows read before the stream's heap is grown for the articles still to
// come: enough to tell their size, few enough that the rest find the room.
constexpr size_t kRowsMeasured = 32;

// The stream's one growth of its heap, for all the articles it may hold at
// once, as soon as its first rows show how large they are: whether it is
// done, and the thread that fills the grown heap meanwhile.
struct HeapGrowth {
  bool done = false;
  std::jthread filling;
};

// Grows the calling thread's heap for the articles `spares` may still hand
// out, sized like the `rows` read so far (see prefillThreadHeap).
std::jthread prefillForSpares(const std::vector<Article>& rows, const Recycler<Article>& spares) {
  if (rows.empty()) return {};
  size_t bytes = 0;
  for (const Article& a : rows) bytes += storageOf(a);
  const size_t toCome = spares.limit() - std::min(spares.limit(), rows.size());
  return prefillThreadHeap(bytes / rows.size() * toCome);
}

// Where a stream with a share stands: the position of the next qualifying
// row, and whether it has read the last row it needs.
struct ShareCursor {
  StreamShare* share = nullptr;
  int64_t pos = 0;
  bool finished = false;
};

// Passes over up to `want` qualifying rows of the open database after the
// id `*lastID`, by id alone, moving `*lastID` past them. Returns how many it
// passed over: fewer than `want` when the table ended.
Result<int64_t> passOver(sqlite3* db, const std::string& dbPath, int64_t want, int64_t* lastID) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kIdQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    return Status::Wrap("error querying database", sqliteError(db, dbPath));
  }
  int64_t passed = 0;
  Status result;
  while (passed < want && result.ok()) {
    const int64_t limit = std::min(want - passed, kPassOverPage);
    sqlite3_reset(stmt);
    sqlite3_file_control(db, "main", kReadAheadDropWindow, nullptr);
    sqlite3_bind_int64(stmt, 1, *lastID);
    sqlite3_bind_int64(stmt, 2, limit);
    int64_t rows = 0;
    for (int rc; (rc = sqlite3_step(stmt)) != SQLITE_DONE;) {
      if (rc != SQLITE_ROW) {
        result = Status::Wrap("error reading rows", sqliteError(db, dbPath));
        break;
      }
      int64_t id = 0;
      if (Status s = columnID(stmt, &id); !s.ok()) {
        result = Status::Wrap("error scanning row", Status::Wrap(dbPath, s));
        break;
      }
      // A text id sorts above every number: the next query would return
      // it again, as the stream's next page would.
      if (id <= *lastID || sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) {
        result = Status::Error(fmt::format(
            "error reading rows: {}: id {} does not increase; the id column must hold integers",
            dbPath, id));
        break;
      }
      *lastID = id;
      ++rows;
    }
    passed += rows;
    if (rows < limit) break;  // the table ended
  }
  sqlite3_finalize(stmt);
  if (!result.ok()) return result;
  return passed;
}

// Streams one database file. Returns the error that ends the stream, or ok.
Status streamFile(const std::string& dbPath, int64_t batchSize, BoundedQueue<Article>& out,
                  Recycler<Article>* spares, HeapGrowth& growth, ShareCursor& share) {
  sqlite3* db = nullptr;
  if (Status s = openStore(dbPath, &db); !s.ok()) return s;
  int rc = SQLITE_OK;
  // Wait a while for a writer's lock instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  // The table is read once in order, so a page is rarely needed again: a
  // small cache holds the pages every query passes through (the tree's
  // upper levels), and reading ahead makes up for the rest.
  sqlite3_exec(db, "PRAGMA cache_size = -512", nullptr, nullptr, nullptr);

  // Blank contents are passed over here (see kPageQuery) while the cursor
  // can step past them; from a blank row whose id is no integer on, and in
  // a UTF-16 file, SQL leaves them out instead.
  bool skipBlanksHere = storesUtf8(db);
  sqlite3_stmt* stmt = nullptr;
  auto prepare = [&] {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (sqlite3_prepare_v2(db, skipBlanksHere ? kPageQuery : kExactPageQuery, -1, &stmt,
                           nullptr) == SQLITE_OK) {
      return Status();
    }
    return Status::Wrap("error querying database", sqliteError(db, dbPath));
  };
  if (Status s = prepare(); !s.ok()) {
    sqlite3_close(db);
    return s;
  }
  const bool createdAtIsTime = isTimeColumn(stmt, kCreatedAt);
  // Rows are collected page by page and handed over a page at a time: one
  // wake-up of the driver per page instead of one per row.
  std::vector<Article> page;
  page.reserve(static_cast<size_t>(std::min<int64_t>(batchSize, 1024)));
  std::string digestBytes;  // articleDigest's buffer
  auto prefillOnce = [&] {
    if (growth.done || spares == nullptr || page.empty()) return;
    growth.done = true;
    growth.filling = prefillForSpares(page, *spares);
  };
  Status result;
  int64_t lastID = 0;
  for (bool fetched = true; fetched && result.ok();) {
    fetched = false;
    int64_t limit = batchSize;
    if (share.share != nullptr) {
      const StreamShare::Run run = share.share->nextRun(share.pos);
      if (run.begin == StreamShare::kNone && !share.share->countRest) {
        share.finished = true;
        break;
      }
      if (run.begin > share.pos && batchSize > 0) {  // a batch of 0 reads nothing
        const int64_t want = run.begin == StreamShare::kNone ? run.begin : run.begin - share.pos;
        Result<int64_t> passed = passOver(db, dbPath, want, &lastID);
        if (!passed.ok()) {
          result = passed.status();
          break;
        }
        share.pos += *passed;
        if (*passed < want) break;  // the file ended first
        fetched = true;
        continue;
      }
      limit = std::min(batchSize, run.end - share.pos);
    }
    const int64_t cursor = lastID;
    sqlite3_reset(stmt);
    // Each page of rows is a transaction of its own; pages read ahead in an
    // earlier one may have changed since.
    sqlite3_file_control(db, "main", kReadAheadDropWindow, nullptr);
    sqlite3_bind_int64(stmt, 1, lastID);
    sqlite3_bind_int64(stmt, 2, limit);
    for (;;) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        // A fault while stepping (a damaged page, a lock held too long) must
        // not pass for the end of the table.
        result = Status::Wrap("error reading rows", sqliteError(db, dbPath));
        break;
      }
      if (skipBlanksHere && isBlankContent(stmt)) {
        fetched = true;  // the page goes on after it, however many are blank
        if (sqlite3_column_type(stmt, kId) == SQLITE_INTEGER) {
          lastID = std::max<int64_t>(lastID, sqlite3_column_int64(stmt, kId));
          continue;
        }
        // The cursor cannot step past this row: the rest of the file is read
        // with the exact query, from the last row taken.
        skipBlanksHere = false;
        result = prepare();
        break;
      }
      Article a = spares != nullptr ? spares->take() : Article();
      Status s = scanRow(stmt, createdAtIsTime, &a);
      if (!s.ok()) {
        result = Status::Wrap("error scanning row", Status::Wrap(dbPath, s));
      } else if (a.ID <= (fetched ? lastID : cursor)) {
        // Only an id column that holds text can do this (text sorts above
        // every number); paging on would deliver the same rows forever.
        result = Status::Error(fmt::format(
            "error reading rows: {}: id {} does not increase; the id column must hold integers",
            dbPath, a.ID));
      }
      if (!result.ok()) {
        if (spares != nullptr) spares->forget(1);
        break;
      }
      a.Digest = articleDigest(a, &digestBytes);
      fetched = true;
      lastID = a.ID;
      ++share.pos;
      page.push_back(std::move(a));
      if (page.size() == kRowsMeasured) prefillOnce();
    }
    prefillOnce();  // a first page of fewer rows
    out.sendAll(page);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

}  // namespace

uint64_t articleDigest(const Article& a, std::string* scratch) {
  FieldsHash fields(scratch);
  for (std::string_view field : {std::string_view(a.Keyword), std::string_view(a.Slug),
                                 std::string_view(a.AITitle), std::string_view(a.CreatedAt)}) {
    fields.add(field);
  }
  // A date the stored text does not give is shown as today's: such an
  // article's page changes with the day.
  if (!tryParseTime(a.CreatedAt)) fields.add(displayDate(a.CreatedAt));
  fields.add(a.Images.size());
  for (const Image& image : a.Images) {
    fields.add(image.ImageURL);
    fields.add(image.Title);
  }
  // The content, the one long field, is hashed where it lies, seeded with
  // the rest.
  const uint64_t digest = hash64(a.AIContent, fields.value());
  return digest == 0 ? 1 : digest;
}

Result<std::vector<std::string>> databaseFiles(const std::string& dataFolder) {
  const std::string absPath = projectPath({dataFolder});
  Result<std::vector<DirEntry>> entries = listDir(absPath);
  if (!entries.ok()) {
    return Status::Wrap(fmt::format("error reading data folder {}", absPath), entries.status());
  }
  std::vector<std::string> files;
  for (const DirEntry& e : *entries) {
    if (e.isDir) continue;
    size_t dot = e.name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string ext = e.name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".db" && ext != ".sqlite") continue;
    files.push_back(joinPath({absPath, e.name}));
  }
  return files;
}

namespace {

// Extensions that SQLite files are often given, other than those read.
constexpr std::string_view kLookalikeExtensions[] = {".sqlite3", ".db3", ".s3db", ".sl3",
                                                     ".sqlitedb", ".sdb"};

// Whether the file `path` begins with the header of an SQLite database.
bool hasSqliteHeader(const std::string& path) {
  static constexpr std::string_view kMagic("SQLite format 3\0", 16);
  const char* p = sysPath(path);
  const int fd = p != nullptr ? ::open(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd < 0) return false;
  char head[16];
  const bool magic = ::pread(fd, head, sizeof head, 0) == sizeof head &&
                     std::string_view(head, sizeof head) == kMagic;
  ::close(fd);
  return magic;
}

}  // namespace

std::string noDatabaseMessage(const std::string& dataFolder) {
  const std::string absPath = projectPath({dataFolder});
  std::string message = fmt::format("no database file (*.db) in {}", absPath);
  Result<std::vector<DirEntry>> entries = listDir(absPath);
  if (!entries.ok()) return message;
  std::vector<std::string> lookalikes;
  for (const DirEntry& e : *entries) {
    if (e.isDir) continue;
    std::string lower = e.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A database's companions (its log, its index, its journal) are not
    // databases of their own.
    if (lower.ends_with("-wal") || lower.ends_with("-shm") || lower.ends_with("-journal")) {
      continue;
    }
    const bool named = std::any_of(std::begin(kLookalikeExtensions), std::end(kLookalikeExtensions),
                                   [&](std::string_view ext) { return lower.ends_with(ext); });
    if (named || hasSqliteHeader(joinPath({absPath, e.name}))) lookalikes.push_back(e.name);
  }
  if (lookalikes.empty()) return message;
  std::string names;
  for (size_t i = 0; i < lookalikes.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == lookalikes.size() ? " and " : ", ") + lookalikes[i];
  }
  return message + fmt::format(
                       "; {} {} like {}, but only files ending in .db or .sqlite are read: "
                       "rename {}",
                       names, lookalikes.size() == 1 ? "looks" : "look",
                       lookalikes.size() == 1 ? "a database" : "databases",
                       lookalikes.size() == 1 ? "it" : "them");
}

Result<PostsRows> countPostsRows(const std::string& dataFolder) {
  Result<std::vector<std::string>> files = databaseFiles(dataFolder);
  if (!files.ok()) return files.status();
  // The reasons in the order of the stream's filter: a row without images
  // is counted there, whatever its content.
  static constexpr const char* kCount =
      "SELECT COUNT(*),\n"
      "  COALESCE(SUM(images IS NULL OR images = '' OR images = '[]'), 0),\n"
      "  COALESCE(SUM(NOT (images IS NULL OR images = '' OR images = '[]')\n"
      "               AND (ai_content IS NULL OR TRIM(ai_content) = '')), 0)\n"
      "FROM posts";
  PostsRows total;
  for (const std::string& file : *files) {
    sqlite3* db = nullptr;
    if (Status s = openStore(file, &db); !s.ok()) return s;
    sqlite3_stmt* stmt = nullptr;
    Status s;
    if (sqlite3_prepare_v2(db, kCount, -1, &stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(stmt) != SQLITE_ROW) {
      s = sqliteError(db, file);
    } else {
      total.rows += sqlite3_column_int64(stmt, 0);
      total.withoutImages += sqlite3_column_int64(stmt, 1);
      total.withoutContent += sqlite3_column_int64(stmt, 2);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (!s.ok()) return s;
  }
  return total;
}

std::string noArticleNote(const PostsRows& rows) {
  if (rows.rows == 0) {
    return "no article to export: the posts table holds no row";
  }
  const int64_t leftOut = rows.withoutImages + rows.withoutContent;
  std::string reasons;
  if (rows.withoutImages > 0) {
    reasons += fmt::format("{} without images (images NULL, empty or [])", rows.withoutImages);
  }
  if (rows.withoutContent > 0) {
    reasons += fmt::format("{}{} with no content (ai_content NULL, empty or only spaces)",
                           reasons.empty() ? "" : ", ", rows.withoutContent);
  }
  return fmt::format("no article to export: {} {} read from posts, {} left out: {}", rows.rows,
                     rows.rows == 1 ? "row" : "rows", leftOut == rows.rows ? "all" : "some",
                     reasons);
}

void streamArticles(const std::string& dataFolder, int64_t batchSize, BoundedQueue<Article>& out,
                    BoundedQueue<Completion>& errChan, Recycler<Article>* spares,
                    StreamShare* share) {
  ShareCursor cursor{share};
  auto stop = [&](Completion c) {
    if (share != nullptr) share->positions = cursor.pos;
    errChan.send(std::move(c));
    out.close();
  };
  Result<std::vector<std::string>> files = databaseFiles(dataFolder);
  if (!files.ok()) {
    stop(files.status());
    return;
  }
  HeapGrowth growth;
  for (const std::string& file : *files) {
    if (cursor.finished) break;
    Status s = streamFile(file, batchSize, out, spares, growth, cursor);
    if (!s.ok()) {
      stop(s);
      return;
    }
  }
  stop(Status());
}

}  // namespace bp
