// Stored names: which code page or UTF-8, the Unicode path field, and the
// precomposed folding of UTF-8 names.
#include <gtest/gtest.h>

#include <string>

#include "sfx/zip/header_names.h"
#include "zip_bytes.h"

namespace zvx {
namespace {

using test::HeapBytes;
using test::UnicodePathEntry;
using test::ZipCrc;

// This is general-purpose flag bit 11, which marks the name as UTF-8.
constexpr std::uint16_t kUtf8 = 0x800;
constexpr int kHostDos = 0;
constexpr int kHostVfat = 14;
constexpr int kHostMvs = 11;  // NTFS in older archivers' numbering
constexpr int kHostOs2Hpfs = 6;

// Decodes a name through the same call that Read uses in the corpus tests.
WideString Decode(const std::string& bytes, std::uint16_t flags, int host, int version) {
  const HeapBytes heap(bytes);
  return DecodeEntryName(heap.data(), heap.size(), flags, host, version);
}

TEST(EntryName, ChoosesTheEncodingByFlagHostAndVersion) {
  // "x" + E1 84 81 is valid UTF-8 (U+1101) and, read as CP437, "xßäü".
  const std::string utf8_or_oem = "x\xE1\x84\x81";
  // 0x94 alone is not UTF-8: CP437 says ö, Windows-1252 a right double quote.
  const std::string oem_or_ansi = "\x94";
  // Taken together, these cases fix the order of the rules. The UTF-8 flag wins; otherwise a Unix
  // host with valid UTF-8 gets UTF-8; otherwise host and version choose OEM or ANSI. With
  // oem_or_ansi, a Unix host gets ANSI at version 21 but OEM at 20 and 28, and host 11 gets ANSI
  // at 25 but OEM at 30.
  const struct {
    const char* what;
    std::string bytes;
    std::uint16_t flags;
    int host;
    int version;
    WideString expected;
  } cases[] = {
      {"slashes become backslashes", "dir/sub/f.txt", 0, kHostDos, 20, u"dir\\sub\\f.txt"},
      {"UTF-8 flag", "Gr\xC3\xBC\xC3\x9F/x", kUtf8, kHostDos, 20, u"Grüß\\x"},
      {"UTF-8 flag, four-byte form", "\xF0\x9F\x98\x80.txt", kUtf8, kHostDos, 20, u"\U0001F600.txt"},
      {"UTF-8 flag wins over the host rules", utf8_or_oem, kUtf8, kHostDos, 20, u"x\u1101"},
      {"valid UTF-8 keeps characters a file name may not hold", "a?b", kUtf8, kHostDos, 20, u"a?b"},
      {"UTF-8 flag with invalid bytes: ANSI, unsafe characters replaced", "a\xFF?b:c\x01|", kUtf8, kHostDos, 20,
       u"aÿ_b_c__"},
      {"ANSI fallback keeps a drive colon", "C:\xFF", kUtf8, kHostDos, 20, u"C:ÿ"},
      {"a 5-byte form has no UTF-16 form: ANSI", "x\xF8\x88\x80\x80\x80", kUtf8, kHostDos, 20,
       u"xø\u02C6\u20AC\u20AC\u20AC"},
      {"Unix host, valid UTF-8 without the flag", utf8_or_oem, 0, kHostUnix, 20, u"x\u1101"},
      {"DOS host, same bytes: OEM", utf8_or_oem, 0, kHostDos, 20, u"xßäü"},
      {"local header (no host), same bytes: OEM", utf8_or_oem, 0, kHostNone, 20, u"xßäü"},
      {"Unix host, valid UTF-8 beats the ANSI versions", utf8_or_oem, 0, kHostUnix, 25, u"x\u1101"},
      {"Unix host, not UTF-8, version 20: OEM", oem_or_ansi, 0, kHostUnix, 20, u"ö"},
      {"Unix host, version 21: ANSI", oem_or_ansi, 0, kHostUnix, 21, u"\u201D"},
      {"host 10, version 27: ANSI", oem_or_ansi, 0, 10, 27, u"\u201D"},
      {"host 11, version 25: ANSI", oem_or_ansi, 0, kHostMvs, 25, u"\u201D"},
      {"host 11, version 30: OEM", oem_or_ansi, 0, kHostMvs, 30, u"ö"},
      {"Unix host, version 28: OEM", oem_or_ansi, 0, kHostUnix, 28, u"ö"},
      {"DOS host, version 25: OEM", oem_or_ansi, 0, kHostDos, 25, u"ö"},
      {"HPFS host, version 25: OEM", oem_or_ansi, 0, kHostOs2Hpfs, 25, u"ö"},
      {"VFAT host, version 25: OEM", oem_or_ansi, 0, kHostVfat, 25, u"ö"},
      {"local header, version 25: OEM", oem_or_ansi, 0, kHostNone, 25, u"ö"},
      {"empty name", "", kUtf8, kHostUnix, 20, u""},
  };
  // The case's what string names the failing case in any failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes, c.flags, c.host, c.version), c.expected) << c.what;
  }
}

// A decomposed é (e + U+0301), as macOS stores names. Windows composes
// UTF-8 names; the host has no such folding and keeps the marks.
#ifdef _WIN32
const char16_t kFoldedE[] = u"\u00E9";
#else
const char16_t kFoldedE[] = u"e\u0301";
#endif

TEST(EntryName, FoldsUtf8NamesToPrecomposedFormOnWindows) {
  // The bytes CC 81 are the UTF-8 form of U+0301, which follows the plain e.
  const std::string decomposed = "cafe\xCC\x81.txt";
  const WideString expected = WideString(u"caf") + kFoldedE + u".txt";
  EXPECT_EQ(Decode(decomposed, kUtf8, kHostDos, 20), expected) << "UTF-8 flag";
  // An unflagged name from a Unix host must be folded the same way as a flagged one.
  EXPECT_EQ(Decode(decomposed, 0, kHostUnix, 20), expected) << "unflagged UTF-8 from Unix";

  const std::string raw = "cafe.txt";
  WideString name = u"cafe.txt";
  // Holds a version 1 field with the CRC of the raw name, so the field applies and its decomposed
  // path replaces the name.
  const HeapBytes extra(UnicodePathEntry(1, ZipCrc(raw), decomposed));
  ASSERT_TRUE(ApplyUnicodePath(extra.data(), extra.size(), ZipCrc(raw), name));
  EXPECT_EQ(name, expected) << "Unicode path field";
}

TEST(UnicodePath, TakesTheFirstMatchingEntry) {
  const std::string raw = "Folder/File 2 - \x94.txt";  // CP437 name
  const std::uint32_t crc = ZipCrc(raw);
  const std::string path = "Folder/File 2 - \xC3\xB6.txt";
  const WideString replaced = u"Folder\\File 2 - ö.txt";
  const WideString original = u"original";
  // Adds an entry of a different ID, which the search must step over.
  const std::string other = test::ExtraEntry(0x5455, std::string("\x01\x00\x00\x00\x00", 5));

  std::string cut_short = UnicodePathEntry(1, crc, path);
  // Dropping one byte makes the entry's declared size reach past the field's end, so it must be
  // rejected and not read short.
  cut_short.pop_back();  // its size now reaches past the field's end

  const struct {
    const char* what;
    std::string extra;
    bool applies;
    WideString expected;
  } cases[] = {
      {"matching entry", UnicodePathEntry(1, crc, path), true, replaced},
      {"among other entries", other + UnicodePathEntry(1, crc, path) + other, true, replaced},
      {"CRC of another name", UnicodePathEntry(1, crc ^ 1, path), false, original},
      {"version 2", UnicodePathEntry(2, crc, path), false, original},
      {"no path bytes", UnicodePathEntry(1, crc, ""), false, original},
      {"skips a mismatch, takes the next", UnicodePathEntry(1, crc + 1, "wrong") + UnicodePathEntry(1, crc, path), true,
       replaced},
      {"first of two matches", UnicodePathEntry(1, crc, path) + UnicodePathEntry(1, crc, "second"), true, replaced},
      {"invalid UTF-8: ANSI, unsafe characters replaced", UnicodePathEntry(1, crc, "a/\xFF?"), true, u"a\\ÿ_"},
      {"size reaches past the end", cut_short, false, original},
      {"only an entry header's worth of bytes", std::string("\x75\x70\x0A", 3), false, original},
      {"other IDs only", other, false, original},
  };
  // Each case starts from "original", so a rejected field must leave the name unchanged as well as
  // return false.
  for (const auto& c : cases) {
    const HeapBytes extra(c.extra);
    WideString name = original;
    EXPECT_EQ(ApplyUnicodePath(extra.data(), extra.size(), crc, name), c.applies) << c.what;
    EXPECT_EQ(name, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace zvx
