// Times from headers: DOS date and time (local), NTFS and extended-timestamp
// extra fields (universal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "sfx/zip/header_names.h"
#include "sfx/zip/local_time.h"
#include "zip_bytes.h"

namespace zvx {
namespace {

using test::DosDate;
using test::DosTime;
using test::ExtraEntry;
using test::HeapBytes;
using test::Le16;
using test::Le32;
using test::Le64;
using test::UtcTime;

// Builds an NTFS extra field (ID 0x000A): four zero bytes, one attribute with the given tag and
// declared size, then three 64-bit times in the order modified, accessed, created. The data is 32
// bytes whatever tag_size says.
std::string NtfsEntry(unsigned tag, unsigned tag_size, std::uint64_t m, std::uint64_t a, std::uint64_t c) {
  return ExtraEntry(0x000A, Le32(0) + Le16(tag) + Le16(tag_size) + Le64(m) + Le64(a) + Le64(c));
}

// Builds an extended-timestamp field (ID 0x5455): one flags byte, then the given 32-bit times in
// order. The flags need not match the number of times, so a case can store fewer times than its
// flags announce.
std::string TimestampEntry(unsigned flags, std::initializer_list<std::uint32_t> times) {
  std::string data(1, char(flags));
  for (std::uint32_t t : times) data += Le32(t);
  return ExtraEntry(0x5455, data);
}

// Lets EXPECT_EQ compare all three times at once; PrintTo below shows them when a case fails.
struct Times {
  TimeValue modified, accessed, created;
  bool operator==(const Times& o) const {
    return modified == o.modified && accessed == o.accessed && created == o.created;
  }
};

void PrintTo(const Times& t, std::ostream* os) {
  *os << "{m " << t.modified << ", a " << t.accessed << ", c " << t.created << "}";
}

// Every case applies one extra field to the same starting times. A time the field does not supply,
// or a field that is malformed, must leave the starting value as it was.
TEST(TimeExtras, NtfsAndExtendedTimestampFields) {
  // What the central directory gave before the extra field is read.
  const Times before = {UtcTime(2001, 1, 1, 0, 0, 0), UtcTime(2002, 2, 2, 0, 0, 0), UtcTime(2003, 3, 3, 0, 0, 0)};

  // NTFS times: 100 ns units since 1601.
  const TimeValue nm = UtcTime(2024, 3, 15, 10, 20, 30, 123456700);
  const TimeValue na = UtcTime(2024, 3, 16, 11, 21, 31, 234567800);
  const TimeValue nc = UtcTime(2024, 3, 14, 9, 19, 29, 345678900);
  // Dividing by 100 gives NTFS units. Each chosen fraction is a multiple of 100 (123456700 ns is
  // 1234567 units), so reading back must give exactly nm, na and nc.
  const std::string ntfs = NtfsEntry(1, 24, nm / 100, na / 100, nc / 100);
  const Times from_ntfs = {nm, na, nc};

  // Unix times: seconds since 1970.
  const std::uint32_t um = 1593597600u;  // 2020-07-01 10:00:00 UTC
  const std::uint32_t ua = 1600000000u;  // 2020-09-13 12:26:40 UTC
  // Zero is a real time, 1970-01-01, and must not be taken as absent.
  const std::uint32_t uc = 0;            // 1970-01-01
  const TimeValue tm = UtcTime(2020, 7, 1, 10, 0, 0), ta = UtcTime(2020, 9, 13, 12, 26, 40),
                  tc = UtcTime(1970, 1, 1, 0, 0, 0);

  // The entry header still declares 32 data bytes, but only 31 follow.
  std::string ntfs_cut = ntfs;
  ntfs_cut.pop_back();  // declared size now reaches past the end
  // Skipping the 4-byte ID and size, keeping 31 of the 32 data bytes and rewrapping gives an
  // honest declared size that is one byte short of tag, size and three times.
  std::string ntfs_31 = NtfsEntry(1, 24, nm / 100, na / 100, nc / 100).substr(4, 31);
  ntfs_31 = ExtraEntry(0x000A, ntfs_31);
  // An unknown ID with no data must be stepped over without stopping the walk.
  const std::string unknown = ExtraEntry(0x7855, "");

  // The expectations encode these rules. Only tag 1 of size 24 is taken, and later fields override
  // earlier ones time by time. A timestamp time that is cut short is skipped, while the times
  // before it stay. 0xFFFFFFFF seconds is 2106-02-07 06:28:15. An NTFS time too large for a
  // TimeValue gives 0 for that time alone. Three stray bytes after the last entry are ignored.
  const struct {
    const char* what;
    std::string extra;
    Times expected;
  } cases[] = {
      {"NTFS attribute 1", ntfs, from_ntfs},
      {"NTFS attribute tag 2", NtfsEntry(2, 24, nm / 100, na / 100, nc / 100), before},
      {"NTFS attribute 1 of the wrong size", NtfsEntry(1, 20, nm / 100, na / 100, nc / 100), before},
      {"NTFS field of 31 bytes", ntfs_31, before},
      {"NTFS field with a second attribute", ExtraEntry(0x000A, ntfs.substr(4) + Le16(2) + Le16(0)), from_ntfs},
      {"NTFS time beyond a TimeValue", NtfsEntry(1, 24, ~std::uint64_t(0), na / 100, nc / 100), {0, na, nc}},
      {"timestamp, modification only", unknown + TimestampEntry(1, {um}), {tm, before.accessed, before.created}},
      {"central form: flags say three, one is there", TimestampEntry(7, {um}), {tm, before.accessed, before.created}},
      {"timestamp, all three", TimestampEntry(7, {um, ua, uc}), {tm, ta, tc}},
      {"timestamp, access and creation", TimestampEntry(6, {ua, uc}), {before.modified, ta, tc}},
      {"timestamp, second time cut short",
       ExtraEntry(0x5455, std::string(1, '\x03') + Le32(um) + "\x01\x02"),
       {tm, before.accessed, before.created}},
      {"timestamp, flags only", TimestampEntry(1, {}), before},
      {"timestamp, latest Unix time",
       TimestampEntry(1, {0xFFFFFFFFu}),
       {UtcTime(2106, 2, 7, 6, 28, 15), before.accessed, before.created}},
      {"empty timestamp, walk goes on", ExtraEntry(0x5455, "") + ntfs, from_ntfs},
      {"later timestamp overrides NTFS modification", ntfs + TimestampEntry(1, {um}), {tm, na, nc}},
      {"later NTFS overrides timestamp", TimestampEntry(7, {um, ua, uc}) + ntfs, from_ntfs},
      {"NTFS size reaches past the end", ntfs_cut, before},
      {"trailing bytes after a timestamp",
       TimestampEntry(1, {um}) + "\x0A\x00\x20",
       {tm, before.accessed, before.created}},
      {"unknown IDs only", unknown, before},
      {"nothing", "", before},
  };
  for (const auto& c : cases) {
    // The field sits in a block of exactly its size, so AddressSanitizer reports any read past its
    // end.
    const HeapBytes extra(c.extra);
    // Starting from the same times for each case keeps one case's result out of the next.
    Times t = before;
    ApplyTimeExtras(extra.data(), extra.size(), t.modified, t.accessed, t.created);
    EXPECT_EQ(t, c.expected) << c.what;
  }
}

// A DOS date packs year-1980, month and day into 7, 4 and 5 bits. A time packs hour, minute and
// seconds/2 into 5, 6 and 5 bits. So the fields can hold values no calendar has.
TEST(DosTime, DatesTheSystemRejectsGiveZero) {
  const struct {
    const char* what;
    std::uint16_t date, time;
  } invalid[] = {
      {"all zero", 0, 0},
      {"month 0", DosDate(2020, 0, 1), DosTime(12, 0, 0)},
      {"month 13", DosDate(2020, 13, 1), DosTime(12, 0, 0)},
      {"day 0", DosDate(2020, 7, 0), DosTime(12, 0, 0)},
      {"April 31", DosDate(2020, 4, 31), DosTime(12, 0, 0)},
      {"February 29 of a common year", DosDate(2021, 2, 29), DosTime(12, 0, 0)},
      {"February 29, 2100 (not a leap year)", DosDate(2100, 2, 29), DosTime(12, 0, 0)},
      {"February 30 of a leap year", DosDate(2020, 2, 30), DosTime(12, 0, 0)},
      {"hour 24", DosDate(2020, 7, 1), DosTime(24, 0, 0)},
      {"minute 60", DosDate(2020, 7, 1), DosTime(12, 60, 0)},
      {"second 60", DosDate(2020, 7, 1), DosTime(12, 0, 60)},
      {"second 62 (all bits)", DosDate(2020, 7, 1), std::uint16_t(DosTime(12, 0, 0) | 0x1F)},
  };
  // Second 60 is stored as 30. OR-ing 0x1F into the seconds field stores 31, which reads as 62
  // seconds. Each of these must convert to 0.
  for (const auto& c : invalid) EXPECT_EQ(DosTimeToTimeValue(c.date, c.time), 0u) << c.what;

  // 2000 is a leap year because it divides by 400, unlike 2100. 2107 (1980 + 127) is the last year
  // the 7-bit field holds, and 58 is the last second it can store.
  const struct {
    const char* what;
    std::uint16_t date, time;
  } valid[] = {
      {"February 29 of a leap year", DosDate(2020, 2, 29), DosTime(12, 0, 0)},
      {"February 29, 2000", DosDate(2000, 2, 29), DosTime(12, 0, 0)},
      {"second 58", DosDate(2020, 7, 1), DosTime(23, 59, 58)},
      {"earliest", DosDate(1980, 1, 1), DosTime(0, 0, 0)},
      {"latest", DosDate(2107, 12, 31), DosTime(23, 59, 58)},
  };
  for (const auto& c : valid) EXPECT_NE(DosTimeToTimeValue(c.date, c.time), 0u) << c.what;

  // Years outside 1601 to 30827 and a negative hour must be refused with false.
  std::uint64_t ft = 0;
  EXPECT_FALSE(LocalTimeToUniversal(1600, 12, 31, 12, 0, 0, ft)) << "before 1601";
  EXPECT_FALSE(LocalTimeToUniversal(30828, 1, 1, 0, 0, 0, ft)) << "after 30827";
  EXPECT_FALSE(LocalTimeToUniversal(2020, 7, 1, -1, 0, 0, ft)) << "negative hour";
}

// The zone comes from TZ, set per test run by CMake (UTC for the main run).
std::string CurrentZone() {
  // With TZ unset the zone is empty, so no case matches and the test is skipped.
  const char* tz = std::getenv("TZ");
  return tz != nullptr ? tz : "";
}

// Each case pairs a local DOS time with the universal time expected in one zone, and only cases
// for the zone in TZ run. In Berlin, 01:59:58 on 2020-03-29 is still UTC+1 and gives 00:59:58. Two
// seconds later the clocks jump, and 03:00 is UTC+2, giving 01:00.
TEST(LocalTimeZone, DosTimesFollowTheRulesOfTheirDate) {
  const struct {
    const char* zone;
    const char* what;
    int y, mo, d, h, mi, s;  // local
    int uy, umo, ud, uh, umi, us;
  } cases[] = {
      {"UTC", "no offset", 2020, 7, 1, 12, 0, 0, 2020, 7, 1, 12, 0, 0},
      {"UTC", "earliest DOS time", 1980, 1, 1, 0, 0, 0, 1980, 1, 1, 0, 0, 0},
      {"UTC", "latest DOS time", 2107, 12, 31, 23, 59, 58, 2107, 12, 31, 23, 59, 58},
      {"UTC", "odd fields", 2019, 11, 23, 7, 41, 34, 2019, 11, 23, 7, 41, 34},
      {"Europe/Berlin", "summer time", 2020, 7, 1, 12, 0, 0, 2020, 7, 1, 10, 0, 0},
      {"Europe/Berlin", "standard time", 2020, 1, 15, 12, 0, 0, 2020, 1, 15, 11, 0, 0},
      {"Europe/Berlin", "just before the spring switch", 2020, 3, 29, 1, 59, 58, 2020, 3, 29, 0, 59, 58},
      {"Europe/Berlin", "just after the spring switch", 2020, 3, 29, 3, 0, 0, 2020, 3, 29, 1, 0, 0},
      {"Europe/Berlin", "after the autumn switch", 2020, 10, 25, 3, 30, 0, 2020, 10, 25, 2, 30, 0},
      {"Europe/Berlin", "into the previous day", 1980, 1, 1, 0, 0, 0, 1979, 12, 31, 23, 0, 0},
      {"America/Los_Angeles", "summer time", 2020, 7, 1, 12, 0, 0, 2020, 7, 1, 19, 0, 0},
      {"America/Los_Angeles", "standard time", 2020, 1, 15, 12, 0, 0, 2020, 1, 15, 20, 0, 0},
      {"America/Los_Angeles", "into the next day", 2020, 12, 31, 22, 0, 0, 2021, 1, 1, 6, 0, 0},
      {"America/Los_Angeles", "March 2008, summer time since 2007", 2008, 3, 20, 12, 0, 0, 2008, 3, 20, 19, 0, 0},
#ifndef _WIN32
      // Until 2006 US summer time began in April. Wine applies this year's
      // rules to every year, so only the host's zone database knows this.
      {"America/Los_Angeles", "March 2006, older rules", 2006, 3, 20, 12, 0, 0, 2006, 3, 20, 20, 0, 0},
#endif
  };
  const std::string zone = CurrentZone();
  int checked = 0;
  for (const auto& c : cases) {
    if (zone != c.zone) continue;
    ++checked;
    EXPECT_EQ(DosTimeToTimeValue(DosDate(c.y, c.mo, c.d), DosTime(c.h, c.mi, c.s)),
              UtcTime(c.uy, c.umo, c.ud, c.uh, c.umi, c.us))
        << zone << ": " << c.what;
  }
  // Skipping rather than passing makes a run under a zone without cases visible in the report.
  if (checked == 0) GTEST_SKIP() << "no cases for TZ=" << zone;
}

}  // namespace
}  // namespace zvx
