// The names of a split set's volumes, the prefix each file's offsets take,
// and where data that runs on into the last disk starts.
#include <gtest/gtest.h>

#include "sfx/zip/unzip_state.h"

namespace zvx {
namespace {

TEST(SplitVolumes, Names) {
  const struct {
    const char16_t* last;
    std::uint32_t n, last_disk;
    const char16_t* name;
  } cases[] = {
      {u"C:\\dist\\setup.exe", 0, 3, u"C:\\dist\\setup.z01"},
      {u"C:\\dist\\setup.exe", 2, 3, u"C:\\dist\\setup.z03"},
      // The module is the last disk itself; a setup.zip beside it is another archive.
      {u"C:\\dist\\setup.exe", 3, 3, u"C:\\dist\\setup.exe"},
      {u"C:\\dist\\setup.exe", 7, 3, u"C:\\dist\\setup.exe"},
      {u"setup.exe", 98, 150, u"setup.z99"},
      {u"setup.exe", 99, 150, u"setup.z100"},
      {u"split.zip", 0, 2, u"split.z01"},
      {u"split.zip", 2, 2, u"split.zip"},
      {u"split.zipx", 0, 2, u"split.zx01"},
      {u"SPLIT.ZIPX", 9, 20, u"SPLIT.zx10"},
      {u"split.zx00", 0, 2, u"split.zx01"},
      {u"d.x\\setup", 0, 2, u"d.x\\setup.z01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.last)) + " " + std::to_string(c.n));
    EXPECT_EQ(SplitVolumeName(c.last, c.n, c.last_disk), WideString(c.name));
  }
}

TEST(SplitVolumes, OnlyTheLastDiskTakesThePrefix) {
  EXPECT_EQ(VolumePrefix(-1, 3, 5000), 5000);  // the directory, read before any switch
  EXPECT_EQ(VolumePrefix(0, 3, 5000), 0);
  EXPECT_EQ(VolumePrefix(2, 3, 5000), 0);
  EXPECT_EQ(VolumePrefix(3, 3, 5000), 5000);
  EXPECT_EQ(VolumePrefix(0, 0, 5000), 5000);  // a single file
}

TEST(SplitVolumes, ContinuationEndsAtTheFirstRecordedHeader) {
  EXPECT_EQ(ContinuationStart(90000, 12000), 78000);
  EXPECT_EQ(ContinuationStart(90000, 0), 90000);
  // Bytes claimed beyond the file's start: from its start.
  EXPECT_EQ(ContinuationStart(100, 300), 0);
}

}  // namespace
}  // namespace zvx
