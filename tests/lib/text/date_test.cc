// Copyright 2026 The bucketpress Authors.

#include "lib/text/date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace bp {
namespace {

// Checks how date text becomes a DateTime and how that becomes a display date. The tables drive
// the strict reader, tryParseTime, which gives an empty optional for text it refuses, and utc
// builds the values it should return. The later tests go through parseTime and displayDate, which
// use the current local time when the text can't be read. They read the real clock, so they
// compare formatted days and allow for midnight passing.
DateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ns = 0) {
  return DateTime{y, mo, d, h, mi, s, ns, true};
}

TEST(TryParseTime, AcceptedForms) {
  struct Case {
    std::string_view in;
    DateTime want;
  };
  // A fraction becomes nanoseconds: ",5" is half a second, so 500000000. Twelve digits are
  // accepted too, and the three past the ninth leave 123456789.
  const Case cases[] = {
      {"2024-03-05 14:30:00", utc(2024, 3, 5, 14, 30, 0)},
      {"2024-03-05T14:30:00Z", utc(2024, 3, 5, 14, 30, 0)},
      {"2024-03-05", utc(2024, 3, 5)},
      {"2024-03-05  14:30:00", utc(2024, 3, 5, 14, 30, 0)},  // several spaces
      {"2024-03-05 9:05:07", utc(2024, 3, 5, 9, 5, 7)},      // one-digit hour
      {"2024-03-05T0:00:00Z", utc(2024, 3, 5)},
      {"2024-03-05 14:30:00.250", utc(2024, 3, 5, 14, 30, 0, 250000000)},
      {"2024-03-05 14:30:00,5", utc(2024, 3, 5, 14, 30, 0, 500000000)},
      {"2024-03-05T14:30:00.123456789123Z", utc(2024, 3, 5, 14, 30, 0, 123456789)},
      {"2024-02-29", utc(2024, 2, 29)},
      {"2000-02-29", utc(2000, 2, 29)},
      {"2024-12-31 23:59:59", utc(2024, 12, 31, 23, 59, 59)},
      {"0001-01-01", utc(1, 1, 1)},
  };
  for (const Case& c : cases) {
    std::optional<DateTime> got = tryParseTime(c.in);
    // Stops here on an empty result, because the next line dereferences it.
    ASSERT_TRUE(got.has_value()) << "in: " << c.in;
    EXPECT_EQ(*got, c.want) << "in: " << c.in;
  }
}

TEST(TryParseTime, RejectedTexts) {
  // Many rows are near misses of an accepted form: the T form needs its Z and the space form takes
  // none. 1900 is no leap year, being divisible by 100 but not by 400, while 2000 is.
  const std::string_view cases[] = {
      "",
      "2024-03-05T14:30:00",        // no Z
      "2024-03-05T14:30:00+02:00",  // zone offset
      "2024-03-05T14:30:00z",
      "2024-3-5",
      "2024-02-30",
      "2023-02-29",
      "1900-02-29",
      "2024-04-31",
      "2024-13-01",
      "2024-00-10",
      "2024-01-00",
      " 2024-03-05",
      "2024-03-05 ",
      "2024-03-05\t14:30:00",
      "2024-03-05 24:00:00",
      "2024-03-05 14:60:00",
      "2024-03-05 14:30:60",
      "2024-03-05 14:3:00",
      "2024-03-05 014:30:00",
      "2024-03-05 14:30",
      "2024-03-05 14:30:00.",
      "2024-03-05 14:30:00Z",
      "2024-03-05T14:30:00.Z",
      "24-03-05",
      "２０２４-03-05",  // full-width digits
      "2024-03-05日本",
      "March 5, 2024",
  };
  for (std::string_view in : cases) {
    EXPECT_FALSE(tryParseTime(in).has_value()) << "in: " << in;
  }
}

TEST(ParseTime, FallsBackToLocalNow) {
  DateTime before = currentLocalTime();
  DateTime got = parseTime("not a date");
  DateTime after = currentLocalTime();
  EXPECT_FALSE(got.utc);
  // The day may change between the calls; it must be one of the two.
  EXPECT_TRUE(formatDisplayDate(got) == formatDisplayDate(before) ||
              formatDisplayDate(got) == formatDisplayDate(after));
  // The flag tells a date that was read from the local-time fallback.
  EXPECT_TRUE(parseTime("2024-03-05").utc);
}

TEST(DisplayDate, Table) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"2024-03-05 14:30:00", "Mar 05, 2024"},
      {"2024-12-01", "Dec 01, 2024"},
      {"2024-03-05T00:00:00Z", "Mar 05, 2024"},
      {"2024-01-31T23:59:59.999Z", "Jan 31, 2024"},  // no zone shift
      {"1999-07-09", "Jul 09, 1999"},
      {"0042-05-06", "May 06, 0042"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayDate(c.in), c.want) << "in: " << c.in;
  }
}

TEST(DisplayDate, UnreadableIsToday) {
  for (std::string_view in : {"", "2024-02-30", "héllo"}) {
    // Read before displayDate runs, so a mismatch can come from a day change in between, which a
    // second reading settles.
    std::string today = formatDisplayDate(currentLocalTime());
    std::string got = displayDate(in);
    if (got != today) today = formatDisplayDate(currentLocalTime());  // midnight passed
    EXPECT_EQ(got, today) << "in: " << in;
  }
}

}  // namespace
}  // namespace bp
