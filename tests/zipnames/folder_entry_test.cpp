// Folder or file: trailing separators, DOS attributes by host.
#include <gtest/gtest.h>

#include "sfx/zip/header_names.h"

namespace zvx {
namespace {

// Each case gives a name, a host, a size and external attributes. It also gives the folder answer
// and the name and attributes TestFolderEntry must leave. By the expectations, one trailing slash
// or backslash makes a folder and is removed. The DOS folder bit counts only for hosts 0, 6, 10,
// 11 and 14, and only with size 0. Those hosts keep the attributes' low byte, with the folder bit
// set or cleared to match. Other hosts get plain 0x10 or 0x20.
TEST(FolderEntry, NameHostSizeAndAttributes) {
  const struct {
    const char* what;
    WideString name;
    int host;
    std::uint64_t size;
    std::uint32_t attributes;
    bool folder;
    WideString name_after;
    std::uint32_t attributes_after;
  } cases[] = {
      {"trailing backslash, Unix host", u"dir\\", kHostUnix, 0, 0x41ED0010, true, u"dir", 0x10},
      {"trailing slash, DOS host keeps its attributes", u"a/dir/", 0, 0, 0x21, true, u"a/dir", 0x31},
      {"trailing separator wins over a size", u"dir\\", 0, 5, 0x20, true, u"dir", 0x30},
      {"only one separator is removed", u"dir\\\\", 0, 0, 0, true, u"dir\\", 0x10},
      {"DOS folder attribute, size 0", u"ab", 0, 0, 0x10, true, u"ab", 0x10},
      {"DOS folder attribute with data is a file", u"f", 0, 5, 0x10, false, u"f", 0x00},
      {"only the folder bit is cleared", u"f", 0, 5, 0x13, false, u"f", 0x03},
      {"attributes keep their low byte", u"f", 0, 5, 0x8120, false, u"f", 0x20},
      {"HPFS host", u"d", 6, 0, 0x10, true, u"d", 0x10},
      {"host 10", u"d", 10, 0, 0x10, true, u"d", 0x10},
      {"NTFS host", u"d", 11, 0, 0x10, true, u"d", 0x10},
      {"VFAT host", u"d", 14, 0, 0x10, true, u"d", 0x10},
      {"Unix host ignores the DOS folder bit", u"x", kHostUnix, 0, 0x41ED0010, false, u"x", 0x20},
      {"Unix host drops read-only", u"f", kHostUnix, 3, 0x81240001, false, u"f", 0x20},
      {"Macintosh host", u"f", 7, 3, 0x13, false, u"f", 0x20},
      {"host above 17", u"d/", 18, 0, 0x01, true, u"d", 0x10},
      {"local header (no host)", u"f", kHostNone, 0, 0x10, false, u"f", 0x20},
      {"empty name", u"", 0, 0, 0x20, false, u"", 0x20},
      {"a lone separator", u"/", kHostUnix, 0, 0, true, u"", 0x10},
  };
  for (const auto& c : cases) {
    // Copies are passed because TestFolderEntry rewrites the name and attributes in place.
    WideString name = c.name;
    std::uint32_t attributes = c.attributes;
    EXPECT_EQ(TestFolderEntry(name, c.host, c.size, attributes), c.folder) << c.what;
    EXPECT_EQ(name, c.name_after) << c.what;
    EXPECT_EQ(attributes, c.attributes_after) << c.what;
  }
}

}  // namespace
}  // namespace zvx
