// What the user sees of a run's course: the progress it reports and how a
// cancelled run ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace zvx {
namespace {

using test::StoredZip;
using ProgressTest = test::EngineTest;

std::vector<test::ZipItem> SmallFiles(int count) {
  std::vector<test::ZipItem> items;
  for (int i = 0; i < count; ++i) items.push_back({"f" + std::to_string(i) + ".txt", std::string(200, char('a' + i % 26))});
  return items;
}

// Progress is the entries' compressed bytes against their total: the
// module in front of the archive and the headers are no part of it, every
// entry moves the bar, and the last one fills it.
TEST_F(ProgressTest, TheEntriesCompressedBytesAgainstTheirTotal) {
  const int count = 30;
  const std::vector<test::ZipItem> items = SmallFiles(count);
  std::int64_t packed_total = 0;
  for (const test::ZipItem& item : items) packed_total += std::int64_t(item.data.size());
  const struct {
    const char* what;
    std::string module;
  } cases[] = {
      {"bare archive", ""},
      {"behind a large module", std::string(300000, 'M')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.progress.clear();
    const WideString module = WriteModule(c.module + StoredZip(items, "", std::uint32_t(c.module.size())));
    ASSERT_EQ(Extract(module), ExitSuccess);
    ASSERT_GE(ui_.progress.size(), std::size_t(count));
    std::vector<std::int64_t> steps;
    for (const auto& [done, total] : ui_.progress) {
      EXPECT_EQ(total, packed_total);
      if (steps.empty() || done != steps.back()) {
        if (!steps.empty()) {
          EXPECT_GT(done, steps.back());
        }
        steps.push_back(done);
      }
    }
    EXPECT_GE(steps.size(), std::size_t(count));
    // The first file is a thirtieth of the work, not nearly all of it.
    EXPECT_LE(steps.front(), std::int64_t(items[0].data.size()));
    EXPECT_EQ(steps.back(), packed_total);
  }
}

// Entries that are passed over count as consumed: the bar still ends full.
TEST_F(ProgressTest, EntriesLeftOutCountAsConsumed) {
  std::string zip = StoredZip({{"a.txt", std::string(500, 'a')}, {"odd.bin", std::string(700, 'o')},
                               {"c.txt", std::string(300, 'c')}});
  // The second entry's method becomes 12, which is not supported: reported and skipped.
  std::size_t header = zip.find("PK\x01\x02");
  header = zip.find("PK\x01\x02", header + 1);
  ASSERT_NE(header, std::string::npos);
  zip[header + 10] = 12;
  const WideString module = WriteModule(zip);
  Extract(module);
  ASSERT_FALSE(ui_.progress.empty());
  EXPECT_EQ(ui_.progress.back(), std::make_pair(std::int64_t(1500), std::int64_t(1500)));
  // Nothing but empty files: full at the end as well.
  ui_.progress.clear();
  EXPECT_EQ(Extract(WriteModule(StoredZip({{"empty.txt", ""}}))), ExitSuccess);
  ASSERT_FALSE(ui_.progress.empty());
  const auto [done, total] = ui_.progress.back();
  EXPECT_TRUE(total > 0 && done == total) << done << "/" << total;
}

// Cancelled before the first file was made: a user break, not "nothing to
// extract" (that code would outrank the user break and tell an installer the
// archive was empty).
TEST_F(ProgressTest, CancelBeforeTheFirstFileIsNotNoFiles) {
  const WideString module = WriteModule(StoredZip(SmallFiles(5)));
  for (int cancel_at : {0, 2}) {
    SCOPED_TRACE(cancel_at);
    ui_.cancelled = false;
    ui_.cancel_at_file = cancel_at;
    const int code = Extract(module);
    EXPECT_EQ(code, ExitUserBreak);
    EXPECT_TRUE(ui_.errors.empty()) << WideToUtf8(ui_.errors.front()).c_str();
  }
  // Without a cancel, an archive with nothing to make still reports it.
  ui_.cancelled = false;
  ui_.cancel_at_file = -1;
  const WideString empty = WriteModule(StoredZip({}));
  EXPECT_EQ(Extract(empty), ExitNoFiles);
}

TEST_F(ProgressTest, CancelInsideADeflateEntryIsAUserBreak) {
  // One Deflate entry of three stored blocks: the user cancels when the
  // first block moves the bar, and the decoder stops at the next.
  const std::string data(120000, 'd');
  std::string stream;
  for (std::size_t at = 0; at < data.size(); at += 40000) {
    stream += char(at + 40000 >= data.size() ? 1 : 0);
    stream += test::L16(40000) + test::L16(0xFFFF ^ 40000) + data.substr(at, 40000);
  }
  std::string archive = StoredZip({{"d.bin", stream}});
  // The same entry as method 8, of the unpacked size and CRC.
  const std::uint32_t crc = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
  for (std::size_t at : {std::size_t(0), archive.rfind("PK\x01\x02") + 2}) {
    archive.replace(at + 8, 2, test::L16(8));
    archive.replace(at + 14, 4, test::L32(crc));
    archive.replace(at + 22, 4, test::L32(std::uint32_t(data.size())));
  }
  const WideString module = WriteModule(archive);
  ASSERT_EQ(Extract(module), 0);
  ASSERT_TRUE(test::ReadFileBytes(Out(u"d.bin")) == data);
  ui_.cancel_at_progress = true;
  EXPECT_EQ(Extract(module), ExitUserBreak);
  EXPECT_TRUE(result_.cancelled);
  EXPECT_TRUE(ui_.errors.empty()) << WideToUtf8(ui_.errors.front()).c_str();
  EXPECT_EQ(test::ReadFileBytes(Out(u"d.bin")), "<missing>");
}

}  // namespace
}  // namespace zvx
