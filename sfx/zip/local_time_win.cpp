// Local to universal time on Windows.
#include <windows.h>

#include "common/platform.h"
#include "sfx/zip/local_time.h"

namespace zvx {

namespace {

std::uint64_t FileTimeValue(const FILETIME& ft) { return std::uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; }

}  // namespace

bool LocalTimeToUniversal(int year, int month, int day, int hour, int minute, int second,
                          std::uint64_t& file_time_100ns) {
  if (!SystemTimeFieldsValid(year, month, day, hour, minute, second)) return false;
  SYSTEMTIME local = {};
  local.wYear = WORD(year);
  local.wMonth = WORD(month);
  local.wDay = WORD(day);
  local.wHour = WORD(hour);
  local.wMinute = WORD(minute);
  local.wSecond = WORD(second);
  FILETIME local_ft;
  if (!SystemTimeToFileTime(&local, &local_ft)) return false;
  const std::uint64_t local_value = FileTimeValue(local_ft);

  if (platform::WindowsVersion() >= 0x600) {
    // The zone's rules for that date, not today's bias. SYSTEMTIME only holds
    // milliseconds, so convert the round-tripped time and apply the difference.
    SYSTEMTIME round_trip, universal;
    FILETIME round_ft, universal_ft;
    if (FileTimeToSystemTime(&local_ft, &round_trip) && SystemTimeToFileTime(&round_trip, &round_ft) &&
        TzSpecificLocalTimeToSystemTime(nullptr, &round_trip, &universal) &&
        SystemTimeToFileTime(&universal, &universal_ft)) {
      file_time_100ns = local_value + (FileTimeValue(universal_ft) - FileTimeValue(round_ft));
      return true;
    }
  }
  FILETIME universal_ft;
  if (!LocalFileTimeToFileTime(&local_ft, &universal_ft)) return false;
  file_time_100ns = FileTimeValue(universal_ft);
  return true;
}

}  // namespace zvx
