// Copyright 2026 The bucketpress Authors.

#include "lib/text/date.h"

#include <fmt/format.h>

#include <ctime>

namespace bp {
namespace {

// Parses stored date texts strictly and formats a date for display. Three form readers each try
// the whole text from its start with a Reader of their own, and a form matches only when nothing
// is left over. Text that fits no form is replaced by the current local time, so displaying a
// stored value yields a date for any input.
bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 has a 29 February and 1900 does not. `m` must be 1 to 12, since it indexes the table.
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the stored text left to right; every read consumes only on success.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool done() const { return pos_ == s_.size(); }

  // Exactly `n` digits.
  bool digits(int n, int* value) {
    // `pos_` never passes the end, so this subtraction cannot wrap around.
    if (s_.size() - pos_ < static_cast<size_t>(n)) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (!isDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    // Reached only when all `n` characters were digits; a failed read leaves both the position and
    // `*value` as they were.
    pos_ += n;
    *value = v;
    return true;
  }

  // One or two digits.
  bool shortNumber(int* value) {
    if (!digits(1, value)) return false;
    int second = 0;
    // In "9:05" this second read fails at ":" and consumes nothing, so the value stays 9; "19"
    // gives 1 * 10 + 9.
    if (digits(1, &second)) *value = *value * 10 + second;
    return true;
  }

  bool literal(char c) {
    if (pos_ == s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A fraction of a second: "." or "," and one or more digits; nanoseconds
  // keep the first nine digits. When absent, or a separator has no digit
  // after it, nothing is read.
  void optionalFraction(int* nanos) {
    if (pos_ + 1 >= s_.size() || (s_[pos_] != '.' && s_[pos_] != ',') || !isDigit(s_[pos_ + 1])) {
      return;
    }
    ++pos_;
    int v = 0;
    int n = 0;
    while (pos_ < s_.size() && isDigit(s_[pos_])) {
      // Digits after the ninth are consumed but dropped, so the value is cut off, not rounded, and
      // stays within an int.
      if (n < 9) {
        v = v * 10 + (s_[pos_] - '0');
        ++n;
      }
      ++pos_;
    }
    // Scales a short fraction to nanoseconds: ".25" leaves v = 25 and n = 2, and seven more
    // factors of ten make 250000000.
    for (; n < 9; ++n) v *= 10;
    *nanos = v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

bool readDate(Reader* r, DateTime* d) {
  // The order matters: the month's range is tested before daysInMonth() uses it as an index.
  // "2023-02-29" fails at the last test.
  return r->digits(4, &d->year) && r->literal('-') && r->digits(2, &d->month) && r->literal('-') &&
         r->digits(2, &d->day) && d->month >= 1 && d->month <= 12 && d->day >= 1 &&
         d->day <= daysInMonth(d->year, d->month);
}

bool readClock(Reader* r, DateTime* d) {
  if (!(r->shortNumber(&d->hour) && r->literal(':') && r->digits(2, &d->minute) &&
        r->literal(':') && r->digits(2, &d->second))) {
    return false;
  }
  r->optionalFraction(&d->nanosecond);
  // A leap second written as 60 is refused.
  return d->hour <= 23 && d->minute <= 59 && d->second <= 59;
}

// Form 1: date, one or more spaces, clock.
std::optional<DateTime> readDateSpaceClock(std::string_view t) {
  Reader r(t);
  DateTime d;
  // This read demands the first space; the loop below takes any further ones.
  if (!readDate(&r, &d) || !r.literal(' ')) return std::nullopt;
  while (r.literal(' ')) {
  }
  if (!readClock(&r, &d) || !r.done()) return std::nullopt;
  return d;
}

// Form 2: date, "T", clock, "Z".
std::optional<DateTime> readDateTClockZ(std::string_view t) {
  Reader r(t);
  DateTime d;
  if (!readDate(&r, &d) || !r.literal('T') || !readClock(&r, &d) || !r.literal('Z') || !r.done()) {
    return std::nullopt;
  }
  return d;
}

// Form 3: date alone, at midnight.
std::optional<DateTime> readDateOnly(std::string_view t) {
  Reader r(t);
  DateTime d;
  if (!readDate(&r, &d) || !r.done()) return std::nullopt;
  return d;
}

}  // namespace

// After the date the forms need a space, a "T" or the end of the text, so at most one can match
// and their order does not change the result.
std::optional<DateTime> tryParseTime(std::string_view t) {
  if (auto d = readDateSpaceClock(t)) return d;
  if (auto d = readDateTClockZ(t)) return d;
  return readDateOnly(t);
}

DateTime currentLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  DateTime d;
  // std::tm counts years from 1900 and months from 0.
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.nanosecond = static_cast<int>(now.tv_nsec);
  d.utc = false;
  return d;
}

// The fallback also covers empty text, and its result depends on when the call is made.
DateTime parseTime(std::string_view t) {
  if (auto d = tryParseTime(t)) return *d;
  return currentLocalTime();
}

std::string formatDisplayDate(const DateTime& d) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A DateTime passed in directly may hold any month, so the range is tested before indexing.
  const char* month = d.month >= 1 && d.month <= 12 ? kMonths[d.month - 1] : "???";
  // 5 March 2024 becomes "Mar 05, 2024".
  return fmt::format("{} {:02d}, {:04d}", month, d.day, d.year);
}

std::string displayDate(std::string_view stored) { return formatDisplayDate(parseTime(stored)); }

}  // namespace bp
