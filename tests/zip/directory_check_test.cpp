// The directory check that runs before anything is written: a damaged
// directory is reported and nothing is extracted; a sound one gives the
// progress total.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error_reporter.h"
#include "sfx/zip/unzip.h"
#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace zvx {
namespace {

using test::L16;
using test::ReadFileBytes;
using test::L32;
using test::StoredZip;
using test::ZipItem;
using DirectoryCheckTest = test::EngineTest;

const std::vector<ZipItem> kItems = {
    {"a.txt", std::string(100, 'a')}, {"b.txt", std::string(2000, 'b')}, {"c.txt", std::string(30, 'c')}};

// Takes the archive by value, so each case patches its own copy; replace() with a count of
// bytes.size() overwrites in place and keeps the length.
std::string Patched(std::string zip, std::size_t at, const std::string& bytes) {
  zip.replace(at, bytes.size(), bytes);
  return zip;
}

TEST_F(DirectoryCheckTest, DamagedDirectoriesAreFoundBeforeAnythingIsWritten) {
  const std::string zip = StoredZip(kItems);
  // The end record is found by its last signature, the first and last central headers by their own
  // signatures.
  const std::size_t end = zip.rfind("PK\x05\x06");
  const std::size_t last = zip.rfind("PK\x01\x02");
  const std::size_t first = zip.find("PK\x01\x02");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"more entries announced than listed", Patched(zip, end + 8, L16(4) + L16(4))},
      {"last name runs past the end of the file", Patched(zip, last + 28, L16(200))},
      {"no end record", zip.substr(0, end)},
      // (A smaller offset is taken as written without the module's length.)
      {"directory offset past the directory", Patched(zip, end + 16, L32(std::uint32_t(first + 100)))},
  };
  // Each case must be refused both by the check and by the extraction.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WideString module = WriteModule(c.bytes);
    ExtractionOptions options;
    options.name_masks.Add(u"*");
    options.archive_name = module;
    // Errors are cleared so that the check's message alone is compared.
    ui_.errors.clear();
    EXPECT_EQ(CheckArchive(options, ui_).exit_code, ExitDataError);
    EXPECT_EQ(ErrorHandler().exit_code(), ExitDataError);
    // The check's code would otherwise carry into the exit code Extract reads back from the
    // reporter.
    ErrorHandler().Reset();
    EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
    // The extraction finds the same, before its first file.
    ui_.shown.clear();
    EXPECT_EQ(Extract(module), ExitDataError);
    // gtest evaluates the streamed message only on failure, so front() is reached only when shown
    // is non-empty.
    EXPECT_TRUE(ui_.shown.empty()) << WideToUtf8(ui_.shown.front()).c_str();
    // a.txt is the first entry; its absence shows nothing was written.
    EXPECT_EQ(ReadFileBytes(Out(u"a.txt")), "<missing>");
  }
}

TEST_F(DirectoryCheckTest, SoundDirectoryGivesTheCompressedTotal) {
  const std::string module_bytes(50000, 'M');
  // Run with no comment and with one, so a comment does not shift the total.
  for (const std::string& comment : {std::string(), std::string("Title=x\r\n")}) {
    const WideString module =
        WriteModule(module_bytes + StoredZip(kItems, comment, std::uint32_t(module_bytes.size())));
    ExtractionOptions options;
    options.name_masks.Add(u"*");
    options.archive_name = module;
    const ExtractionResult check = CheckArchive(options, ui_);
    EXPECT_EQ(check.exit_code, ExitSuccess);
    // Stored entries: 100 + 2000 + 30 = 2130.
    EXPECT_EQ(check.packed_total, 2130);
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_EQ(Extract(module), ExitSuccess);
    EXPECT_EQ(ReadFileBytes(Out(u"b.txt")), std::string(2000, 'b'));
  }
}

}  // namespace
}  // namespace zvx
