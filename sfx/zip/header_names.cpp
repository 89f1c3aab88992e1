// Entry names, times and folder decisions from ZIP headers.
#include "sfx/zip/header_names.h"

#include "common/paths.h"
#include "common/strings.h"
#include "sfx/zip/local_time.h"

namespace zvx {

namespace {

constexpr std::uint16_t kFlagUtf8 = 0x800;
constexpr unsigned kIdNtfs = 0x000A;
constexpr unsigned kIdExtendedTime = 0x5455;
constexpr unsigned kIdUnicodePath = 0x7075;

constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600u;

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32; }

unsigned Le16(const std::uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

NarrowString Bytes(const std::uint8_t* bytes, std::size_t n) {
  return NarrowString(reinterpret_cast<const char*>(bytes), n);
}

bool HasHighByte(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] >= 0x80) return true;
  return false;
}

// A name that claims to be UTF-8. Bytes that do not decode (including 5- and
// 6-byte forms, which pass the validity check but have no UTF-16 form) are
// taken as ANSI instead, and what a file name may not hold is replaced.
WideString DecodeUtf8Name(const std::uint8_t* bytes, std::size_t n) {
  const NarrowString text = Bytes(bytes, n);
  WideString name;
  if (!Utf8IsValid(text.data(), text.size()) || !Utf8ToWide(text.c_str(), name)) {
    name = NarrowToWide(text, kEncodingAnsi);
    MakeNameValid(name);
  }
  // Names from macOS come decomposed; the file system wants them composed.
  FoldPrecomposed(name);
  return name;
}

bool KeepsDosAttributes(int host) { return host == 0 || host == 6 || host == 10 || host == 11 || host == 14; }

// Times beyond what a TimeValue holds cannot be converted.
TimeValue FromFileTime(std::uint64_t file_time) { return file_time > UINT64_MAX / 100 ? 0 : file_time * 100; }

TimeValue FromUnixTime(std::uint32_t seconds) { return (seconds + kSecondsFrom1601To1970) * 1000000000u; }

}  // namespace

WideString DecodeEntryName(const std::uint8_t* bytes, std::size_t n, std::uint16_t flags, int host, int version_made) {
  WideString name;
  if (n == 0) return name;
  if ((flags & kFlagUtf8) != 0) {
    name = DecodeUtf8Name(bytes, n);
  } else if (host == kHostUnix && HasHighByte(bytes, n) && Utf8IsValid(reinterpret_cast<const char*>(bytes), n)) {
    // Unix archivers store the locale's bytes, which are UTF-8 nearly always.
    name = DecodeUtf8Name(bytes, n);
  } else {
    // Some archivers of those versions wrote the ANSI code page on Unix and NTFS.
    const bool ansi = version_made >= 21 && version_made <= 27 && (host == 3 || host == 10 || host == 11);
    name = NarrowToWide(Bytes(bytes, n), ansi ? kEncodingAnsi : kEncodingOem);
  }
  return ToBackslashes(name);
}

bool ApplyUnicodePath(const std::uint8_t* extra, std::size_t n, std::uint32_t name_crc, WideString& name) {
  bool replaced = false;
  WalkExtraField(extra, n, [&](unsigned id, const std::uint8_t* data, std::size_t size) {
    if (id != kIdUnicodePath || size <= 5 || data[0] != 1 || Le32(data + 1) != name_crc) return true;
    name = ToBackslashes(DecodeUtf8Name(data + 5, size - 5));
    replaced = true;
    return false;
  });
  return replaced;
}

TimeValue DosTimeToTimeValue(std::uint16_t dos_date, std::uint16_t dos_time) {
  const int second = (dos_time & 0x1F) * 2;
  const int minute = (dos_time >> 5) & 0x3F;
  const int hour = dos_time >> 11;
  const int day = dos_date & 0x1F;
  const int month = (dos_date >> 5) & 0x0F;
  const int year = 1980 + (dos_date >> 9);
  std::uint64_t file_time = 0;
  if (!LocalTimeToUniversal(year, month, day, hour, minute, second, file_time)) return 0;
  return FromFileTime(file_time);
}

void ApplyTimeExtras(const std::uint8_t* extra, std::size_t n, TimeValue& modified, TimeValue& accessed,
                     TimeValue& created) {
  WalkExtraField(extra, n, [&](unsigned id, const std::uint8_t* data, std::size_t size) {
    if (id == kIdNtfs && size >= 32) {
      // Reserved 32 bits, then attribute 1 of 24 bytes: three file times.
      if (Le16(data + 4) == 1 && Le16(data + 6) == 24) {
        modified = FromFileTime(Le64(data + 8));
        accessed = FromFileTime(Le64(data + 16));
        created = FromFileTime(Le64(data + 24));
      }
    } else if (id == kIdExtendedTime && size != 0) {
      // The central copy keeps the local flags but often carries only the
      // modification time, so each time counts only when its bytes are there.
      const unsigned flags = data[0];
      std::size_t at = 1;
      TimeValue* targets[3] = {&modified, &accessed, &created};
      for (unsigned bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) != 0 && size - at >= 4) {
          *targets[bit] = FromUnixTime(Le32(data + at));
          at += 4;
        }
      }
    }
    return true;
  });
}

bool TestFolderEntry(WideString& name, int host, std::uint64_t unpacked_size, std::uint32_t& attributes) {
  bool is_folder = false;
  if (!name.empty() && IsSeparator(name.back())) {
    name.pop_back();
    is_folder = true;
  }
  if (KeepsDosAttributes(host)) {
    if (!is_folder && (attributes & 0x10) != 0) {
      // A "folder" with data is a file whose attribute is wrong.
      if (unpacked_size != 0)
        attributes &= ~std::uint32_t(0x10);
      else
        is_folder = true;
    }
    attributes &= 0xFF;
  } else {
    attributes = is_folder ? 0x10 : 0x20;
  }
  if (is_folder) attributes |= 0x10;
  return is_folder;
}

}  // namespace zvx
