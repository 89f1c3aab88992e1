// Names, times and folders of real archives (libarchive's test archives),
// read with a minimal central-directory walk that exists only for these tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sfx/zip/header_names.h"
#include "zip_bytes.h"

#ifndef ZVX_ZIP_CORPUS
#error "ZVX_ZIP_CORPUS must name the folder of the test archives"
#endif

namespace zvx {
namespace {

using test::HeapBytes;
using test::UtcTime;
using test::ZipCrc;

// Duplicates the writer's little-endian reader so that this file reads archives on its own. The
// caller keeps at + 1 inside b.
unsigned Get16(const std::string& b, std::size_t at) {
  return unsigned(std::uint8_t(b[at])) | unsigned(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t Get32(const std::string& b, std::size_t at) {
  return Get16(b, at) | std::uint32_t(Get16(b, at + 2)) << 16;
}

// Holds one header's raw fields as the archive stores them; the header-name decoding takes them
// unchanged.
struct Header {
  int version_made = 0;
  // The host byte stays kHostNone for local headers, which have no version-made field.
  int host = kHostNone;
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0, dos_date = 0;
  // Stores the uncompressed size from the central header; it stays 0 for local headers.
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  // Set only from central headers; the second pass uses it to find each local header.
  std::uint32_t local_offset = 0;
  std::string name, extra;
};

// The central headers, and each entry's local header (host kHostNone).
struct Archive {
  // The two lists have one element per central entry, in directory order, so local[i] belongs to
  // central[i].
  std::vector<Header> central, local;
};

// Returns false if the file is missing or a header runs past the end. Headers pushed before a
// failure remain in out.
bool ReadArchive(const std::string& file, Archive& out) {
  std::ifstream in(std::string(ZVX_ZIP_CORPUS) + "/" + file, std::ios::binary);
  if (!in) return false;
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An end-of-central-directory record takes at least 22 bytes, so a shorter file cannot be an
  // archive.
  if (b.size() < 22) return false;
  // Scans backward from the last place a record could start, so an archive comment after the
  // record is passed over.
  std::size_t end = b.size() - 22;
  while (Get32(b, end) != 0x06054B50u) {
    if (end == 0) return false;
    --end;
  }
  // Reads the total entry count at +10 and the directory's offset at +16. Only the 16- and 32-bit
  // fields are read, so an archive needing larger values is read wrong.
  const unsigned count = Get16(b, end + 10);
  std::size_t at = Get32(b, end + 16);
  for (unsigned i = 0; i < count; ++i) {
    // A central header has 46 fixed bytes before its name, extra field and comment.
    if (at + 46 > b.size() || Get32(b, at) != 0x02014B50u) return false;
    Header h;
    h.version_made = int(Get16(b, at + 4) & 0xFF);
    // Version made by packs the spec version in its low byte and the host in its high byte.
    h.host = int(Get16(b, at + 4) >> 8);
    // Every host value above 17 becomes 18, so the decoder sees one value for all of them.
    if (h.host > 17) h.host = 18;
    h.flags = std::uint16_t(Get16(b, at + 8));
    h.dos_time = std::uint16_t(Get16(b, at + 12));
    h.dos_date = std::uint16_t(Get16(b, at + 14));
    h.size = Get32(b, at + 24);
    const std::size_t name_len = Get16(b, at + 28), extra_len = Get16(b, at + 30), comment_len = Get16(b, at + 32);
    h.attributes = Get32(b, at + 38);
    h.local_offset = Get32(b, at + 42);
    if (at + 46 + name_len + extra_len + comment_len > b.size()) return false;
    h.name = b.substr(at + 46, name_len);
    h.extra = b.substr(at + 46 + name_len, extra_len);
    out.central.push_back(h);
    // Moves to the next header past all three variable parts. The comment is skipped, not kept.
    at += 46 + name_len + extra_len + comment_len;
  }
  for (const Header& c : out.central) {
    const std::size_t l = c.local_offset;
    // A local header has 30 fixed bytes, and its name and extra field may differ from the central
    // copies.
    if (l + 30 > b.size() || Get32(b, l) != 0x04034B50u) return false;
    Header h;
    h.flags = std::uint16_t(Get16(b, l + 6));
    h.dos_time = std::uint16_t(Get16(b, l + 10));
    h.dos_date = std::uint16_t(Get16(b, l + 12));
    const std::size_t name_len = Get16(b, l + 26), extra_len = Get16(b, l + 28);
    if (l + 30 + name_len + extra_len > b.size()) return false;
    h.name = b.substr(l + 30, name_len);
    h.extra = b.substr(l + 30 + name_len, extra_len);
    out.local.push_back(h);
  }
  return true;
}

// What the reader makes of one header.
struct Entry {
  // Holds the name after decoding, after any Unicode path field has replaced it.
  WideString name;
  bool unicode_path = false;
  TimeValue modified = 0, accessed = 0, created = 0;
  // Keeps the DOS time alone, so tests can tell whether an extra field changed modified.
  TimeValue dos_modified = 0;
  bool folder = false;
  std::uint32_t attributes = 0;
};

// Decodes a header the way the reader does. The steps run in order: name, then Unicode path, then
// times, then folder test.
Entry Read(const Header& h) {
  Entry e;
  const HeapBytes name(h.name), extra(h.extra);
  e.name = DecodeEntryName(name.data(), name.size(), h.flags, h.host, h.version_made);
  // The field applies only when it carries the CRC of this header's raw name bytes.
  e.unicode_path = ApplyUnicodePath(extra.data(), extra.size(), ZipCrc(h.name), e.name);
  // Both fields start from the DOS time; ApplyTimeExtras may then overwrite modified.
  e.dos_modified = e.modified = DosTimeToTimeValue(h.dos_date, h.dos_time);
  ApplyTimeExtras(extra.data(), extra.size(), e.modified, e.accessed, e.created);
  e.attributes = h.attributes;
  // Runs after the Unicode path step so that the folder test sees the final name.
  e.folder = TestFolderEntry(e.name, h.host, h.size, e.attributes);
  return e;
}

// Declares archive in the test's own scope. GTEST_SKIP returns from the test, so a missing corpus
// skips the test and does not fail it.
#define LOAD_OR_SKIP(file, archive) \
  Archive archive;                  \
  if (!ReadArchive(file, archive)) GTEST_SKIP() << "cannot read " ZVX_ZIP_CORPUS "/" << file

TEST(Corpus, UnicodePathFieldsOfTheCentralDirectory) {
  LOAD_OR_SKIP("test_read_format_zip_7075_utf8_paths.zip", a);
  const struct {
    WideString name;
    bool from_field;
    TimeValue created;
  } expected[] = {
      {u"File 1.txt", false, UtcTime(2014, 11, 6, 6, 53, 53, 950908700)},
      {u"File 2 - ö.txt", true, UtcTime(2014, 11, 6, 6, 54, 5, 286148300)},
      {u"File 3 - ä.txt", true, UtcTime(2014, 11, 6, 6, 54, 9, 596527100)},
      {u"File 4 - å.txt", true, UtcTime(2014, 11, 6, 6, 54, 9, 280444800)},
  };
  ASSERT_EQ(a.central.size(), std::size(expected));
  for (std::size_t i = 0; i < a.central.size(); ++i) {
    const Entry e = Read(a.central[i]);
    EXPECT_EQ(e.name, expected[i].name);
    EXPECT_EQ(e.unicode_path, expected[i].from_field) << i;
    // Every entry shares one modification time from its extra field, while each creation time
    // differs.
    EXPECT_EQ(e.modified, UtcTime(2014, 11, 6, 6, 54, 3, 287633700)) << i;
    EXPECT_EQ(e.created, expected[i].created) << i;
    EXPECT_EQ(e.accessed, expected[i].created) << i;
    EXPECT_FALSE(e.folder) << i;
    EXPECT_EQ(e.attributes, 0x20u) << i;
  }
  // The local headers hold placeholder names; their copies of the field carry
  // the central name's CRC and so do not apply there.
  for (std::size_t i = 1; i < a.local.size(); ++i) {
    const Entry e = Read(a.local[i]);
    EXPECT_FALSE(e.unicode_path) << i;
    EXPECT_EQ(e.name, u"File " + WideString(1, char16_t(u'1' + i)) + u" - xx.txt");
  }
}

TEST(Corpus, Cp437NamesWithoutTheUtf8Flag) {
  LOAD_OR_SKIP("test_read_format_zip_utf8_paths.zip", a);
  const WideString expected[] = {
      u"File 3 - ä.txt",
      u"File 4 - å.txt",
      u"Folder 1\\File 1.txt",
      u"Folder 1\\File 2 - ö.txt",
      u"Folder 1\\File 3 - ä.txt",
      u"Folder 1\\File 4 - å.txt",
      u"Folder 2 - ö\\File 1.txt",
      u"Folder 2 - ö\\File 2 - ö.txt",
      u"Folder 2 - ö\\File 3 - ä.txt",
      u"Folder 2 - ö\\File 4 - å.txt",
      u"Folder 3 - ä\\File 1.txt",
      u"Folder 3 - ä\\File 2 - ö.txt",
      u"Folder 3 - ä\\File 3 - ä.txt",
      u"Folder 3 - ä\\File 4 - å.txt",
      u"Folder 4 - å\\File 1.txt",
      u"Folder 4 - å\\File 2 - ö.txt",
      u"Folder 4 - å\\File 3 - ä.txt",
      u"Folder 4 - å\\File 4 - å.txt",
      u"File 1.txt",
      u"File 2 - ö.txt",
  };
  ASSERT_EQ(a.central.size(), std::size(expected));
  for (std::size_t i = 0; i < a.central.size(); ++i) {
    EXPECT_EQ(Read(a.central[i]).name, expected[i]) << i;
    // Local headers carry no host, so they take the OEM path; here they must still give the same
    // names as the central ones.
    EXPECT_EQ(Read(a.local[i]).name, expected[i]) << "local " << i;
  }
}

// On Windows the decomposed ü is composed; the host keeps the two units.
#ifdef _WIN32
const char16_t kFoldedU[] = u"\u00FC";
#else
// Off Windows the two code units are kept, so expectations use this constant and not a literal.
const char16_t kFoldedU[] = u"u\u0308";
#endif

TEST(Corpus, DosHostFolderByAttributeAndUnflaggedUtf8Name) {
  LOAD_OR_SKIP("test_read_format_zip_msdos.zip", a);
  ASSERT_EQ(a.central.size(), 2u);
  const Entry dir = Read(a.central[0]);
  EXPECT_EQ(dir.name, u"ab");
  EXPECT_TRUE(dir.folder) << "marked only by attribute 0x10";
  EXPECT_EQ(dir.attributes, 0x10u);

  // UTF-8 bytes without the flag from a DOS host are read as CP437: every
  // byte one character (0x88 is ê), nothing composed.
  const Entry file = Read(a.central[1]);
  EXPECT_FALSE(file.folder);
  // Under CP437 each byte is one character, so the name's length equals its byte count.
  ASSERT_EQ(file.name.size(), a.central[1].name.size());
  EXPECT_EQ(file.name.substr(0, 5), u"a\\gru");
  EXPECT_EQ(file.name[6], u'ê');
  EXPECT_EQ(file.name.substr(7), u"n.png");

  // The same bytes from a Unix host are UTF-8.
  Header unix_made = a.central[1];
  unix_made.host = kHostUnix;
  EXPECT_EQ(Read(unix_made).name, u"a\\gr" + WideString(kFoldedU) + u"n.png");
}

TEST(Corpus, NtfsTimesBehindAZeroDosDate) {
  LOAD_OR_SKIP("test_read_format_zip_ntfs_timestamp.zip", a);
  ASSERT_EQ(a.central.size(), 1u);
  // Iterates over copies of the two headers, and both must give the same times.
  for (const Header& h : {a.central[0], a.local[0]}) {
    const Entry e = Read(h);
    // The DOS date is zero, so the DOS conversion gives 0 while modified still comes from the NTFS
    // field.
    EXPECT_EQ(e.dos_modified, 0u);
    EXPECT_EQ(e.modified, UtcTime(2024, 3, 15, 10, 20, 30, 123456000));
    EXPECT_EQ(e.accessed, UtcTime(2024, 3, 16, 11, 21, 31, 234567000));
    EXPECT_EQ(e.created, UtcTime(2024, 3, 14, 9, 19, 29, 345678000));
  }
}

TEST(Corpus, UnixEntriesWithExtendedTimestamps) {
  LOAD_OR_SKIP("test_read_format_zip.zip", a);
  const struct {
    WideString name;
    bool folder;
    std::uint32_t attributes;
    TimeValue modified;
    TimeValue local_accessed;
  } expected[] = {
      {u"dir", true, 0x10, UtcTime(2007, 5, 19, 19, 50, 49), UtcTime(2007, 5, 19, 19, 50, 49)},
      {u"file1", false, 0x20, UtcTime(2007, 5, 19, 19, 51, 29), UtcTime(2007, 5, 19, 20, 18, 52)},
      {u"file2", false, 0x20, UtcTime(2007, 5, 19, 20, 18, 52), UtcTime(2007, 5, 19, 20, 18, 52)},
  };
  ASSERT_EQ(a.central.size(), std::size(expected));
  for (std::size_t i = 0; i < a.central.size(); ++i) {
    const Entry central = Read(a.central[i]);
    EXPECT_EQ(central.name, expected[i].name);
    EXPECT_EQ(central.folder, expected[i].folder) << i;
    EXPECT_EQ(central.attributes, expected[i].attributes) << i;
    EXPECT_EQ(central.modified, expected[i].modified) << i;
    // The central field's flags announce the access time, but only the
    // modification time is there.
    EXPECT_EQ(central.accessed, 0u) << i;
    const Entry local = Read(a.local[i]);
    EXPECT_EQ(local.modified, expected[i].modified) << i;
    EXPECT_EQ(local.accessed, expected[i].local_accessed) << i;
    // No local field here holds a creation time, so created keeps its initial 0.
    EXPECT_EQ(local.created, 0u) << i;
  }
}

// Archives made in a known zone: their DOS times, read in that zone, agree
// with the universal times of their extra fields within DOS's two seconds.
TEST(LocalTimeZone, DosTimesOfRealArchivesMatchTheirUniversalTimes) {
  const struct {
    const char* zone;
    const char* file;
  } cases[] = {
      {"Europe/Berlin", "test_read_format_zip_7075_utf8_paths.zip"},  // November: standard time
      {"Europe/Berlin", "test_read_format_zip_msdos.zip"},            // October: summer time
      {"America/Los_Angeles", "test_read_format_zip.zip"},            // May: summer time
  };
  // The test reads TZ and runs each case only when TZ matches its zone exactly. Unset TZ compares
  // as an empty string.
  const char* tz = std::getenv("TZ");
  const std::string zone = tz != nullptr ? tz : "";
  int checked = 0;
  for (const auto& c : cases) {
    if (zone != c.zone) continue;
    Archive a;
    // If one matching archive cannot be read, the whole test is skipped.
    if (!ReadArchive(c.file, a)) GTEST_SKIP() << "cannot read " << c.file;
    for (const Header& h : a.central) {
      const Entry e = Read(h);
      // When modified still equals the DOS time, no extra field supplied a universal time to
      // compare against.
      if (e.modified == e.dos_modified) continue;  // no universal time to compare with
      ++checked;
      // Subtracts the smaller value from the larger, so the difference is never negative.
      const TimeValue diff = e.modified > e.dos_modified ? e.modified - e.dos_modified : e.dos_modified - e.modified;
      // The bound of 2000000000 is the two seconds of the heading comment, in the units of
      // UtcTime's last argument.
      EXPECT_LE(diff, 2000000000u) << c.file << ": " << h.name;
    }
  }
  // Skips rather than passes when TZ matched no case or no entry had a universal time.
  if (checked == 0) GTEST_SKIP() << "no archive made in TZ=" << zone;
}

}  // namespace
}  // namespace zvx
