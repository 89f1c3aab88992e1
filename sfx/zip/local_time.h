// Conversion of a local wall-clock time to universal time, by the time-zone
// rules in force at that date. Windows asks the system; the host uses the C
// library's zone database (honouring TZ), with the same field checks.
#pragma once

#include <cstdint>

namespace zvx {

// A local date and time (Gregorian calendar) as a universal file time: 100 ns
// units since 1601-01-01 00:00 UTC. False for a date the system's file-time
// conversion rejects (month outside 1..12, a day the month lacks, hour, minute
// or second out of range, a year before 1601 or after 30827).
bool LocalTimeToUniversal(int year, int month, int day, int hour, int minute, int second,
                          std::uint64_t& file_time_100ns);

// The fields the system's file-time conversion accepts. Both platforms check
// them first: Wine 8 takes February 29 of a common year (as March 1) and
// years after 30827, which Windows rejects.
inline bool SystemTimeFieldsValid(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1601 || year > 30827 || month < 1 || month > 12) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // DOS times can say 62 seconds; Windows refuses anything from 60 on.
  return day >= 1 && day <= days && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
         second <= 59;
}

}  // namespace zvx
