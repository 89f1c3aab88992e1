// Local to universal time on the host: the C library's zone rules (TZ), with
// the field checks of Windows' SystemTimeToFileTime so both answer alike.
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "sfx/zip/local_time.h"

namespace zvx {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

bool LocalTimeToUniversal(int year, int month, int day, int hour, int minute, int second,
                          std::uint64_t& file_time_100ns) {
  if (!SystemTimeFieldsValid(year, month, day, hour, minute, second)) return false;

  std::tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;  // let the zone's rules for that date decide
  tzset();
  errno = 0;
  const std::time_t t = std::mktime(&fields);
  if (t == std::time_t(-1) && errno != 0) return false;

  const std::int64_t since_1601 = std::int64_t(t) + kSecondsFrom1601To1970;
  if (since_1601 < 0) return false;
  file_time_100ns = std::uint64_t(since_1601) * 10000000u;
  return true;
}

}  // namespace zvx
