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

// Entries far smaller than a copy window or a Deflate block still move the
// bar, one step per entry, up to the end of the last entry's data.
TEST_F(ProgressTest, EverySmallEntryMovesTheBar) {
  const int count = 30;
  const std::string zip = StoredZip(SmallFiles(count));
  const WideString module = WriteModule(zip);
  ASSERT_EQ(Extract(module), ExitSuccess);
  ASSERT_GE(ui_.progress.size(), std::size_t(count));
  std::vector<std::int64_t> steps;
  for (const auto& [done, total] : ui_.progress) {
    EXPECT_EQ(total, std::int64_t(zip.size()));
    if (steps.empty() || done != steps.back()) {
      if (!steps.empty()) {
        EXPECT_GT(done, steps.back());
      }
      steps.push_back(done);
    }
  }
  EXPECT_GE(steps.size(), std::size_t(count));
  std::int64_t data_end = 0;  // where the last local record's data ends
  for (const test::ZipItem& item : SmallFiles(count)) data_end += 30 + item.name.size() + item.data.size();
  EXPECT_GE(steps.back(), data_end);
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
    EXPECT_TRUE(ui_.errors.empty()) << WideToUtf8(ui_.errors.front());
  }
  // Without a cancel, an archive with nothing to make still reports it.
  ui_.cancelled = false;
  ui_.cancel_at_file = -1;
  const WideString empty = WriteModule(StoredZip({}));
  EXPECT_EQ(Extract(empty), ExitNoFiles);
}

}  // namespace
}  // namespace zvx
