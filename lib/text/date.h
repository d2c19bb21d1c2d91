// Copyright 2026 The bucketpress Authors.
//
// Reading the creation dates stored with articles and printing them for
// display. Three stored forms are read, each as a whole text:
//   1. YYYY-MM-DD HH:MM:SS   (one or more spaces between date and time)
//   2. YYYY-MM-DDTHH:MM:SSZ  (T and Z literal)
//   3. YYYY-MM-DD            (midnight)
// The hour has one or two digits (0 to 23); every other field has exactly the
// digits shown, and the day must exist in its month and year. Forms 1 and 2
// accept a fraction of a second right after the seconds ("." or "," and one
// or more digits). No form carries a zone: what is read is taken as UTC.
//
// Thread safety: every function may be called from any thread; nothing here
// keeps state.

#ifndef BUCKETPRESS_LIB_TEXT_DATE_H_
#define BUCKETPRESS_LIB_TEXT_DATE_H_

#include <optional>
#include <string>
#include <string_view>

namespace bp {

/// A civil date and time of day, either in UTC or in the local zone.
struct DateTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  bool utc = true;  // false: local time of this machine

  bool operator==(const DateTime&) const = default;
};

/// The reading of `t` by the first of the three forms that matches it, or
/// nothing when none does.
std::optional<DateTime> tryParseTime(std::string_view t);

/// The current local date and time.
DateTime currentLocalTime();

/// tryParseTime(t), or the current local date and time when `t` matches none
/// of the forms. Never fails.
DateTime parseTime(std::string_view t);

/// `d` printed as English three-letter month, space, two-digit day, comma,
/// space and four-digit year: "Mar 05, 2024".
std::string formatDisplayDate(const DateTime& d);

/// formatDisplayDate(parseTime(stored)): the display date of a stored
/// creation date, today's local date when it cannot be read.
std::string displayDate(std::string_view stored);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_DATE_H_
