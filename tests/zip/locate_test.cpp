// Finding the archive behind a module: block boundaries of the end-record
// search, offsets with and without the module's length, the comment reader
// and the signature block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/localized_string.h"
#include "common/paths.h"
#include "common/platform.h"
#include "sfx/zip/engine_messages.h"
#include "sfx/zip/unzip.h"
#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace zvx {
namespace {

using test::ReadFileBytes;
using test::StoredZip;
using test::ZipItem;
using LocateTest = test::EngineTest;

const std::vector<ZipItem> kItems = {{"a.txt", "first file"}, {"dir/b.bin", std::string(3000, 'b')}};

TEST_F(LocateTest, EndRecordAtEveryBlockBoundary) {
  const std::string archive = StoredZip(kItems);
  // Module lengths that put the end of the file 0..40 bytes past a multiple
  // of 8,192: the end record lies in the partial last block, straddles the
  // boundary (its signature completed from the held bytes) or lies wholly
  // in the block before.
  for (std::size_t tail = 0; tail <= 40; ++tail) {
    SCOPED_TRACE(tail);
    const std::size_t total = 3 * 8192 + tail;
    const std::string module = std::string(total - archive.size(), 'M');
    const WideString name = WriteModule(module + archive);
    ASSERT_EQ(Extract(name), 0) << (ui_.errors.empty() ? "" : testing::PrintToString(ui_.errors[0]));
    EXPECT_EQ(ReadFileBytes(Out(u"a.txt")), "first file");
    EXPECT_TRUE(ReadFileBytes(Out(u"dir\\b.bin")) == std::string(3000, 'b'));
  }
}

TEST_F(LocateTest, OffsetsWithOrWithoutTheModuleLength) {
  const std::string module(20000, 'M');
  for (bool adjusted : {false, true}) {
    SCOPED_TRACE(adjusted);
    const WideString name = WriteModule(module + StoredZip(kItems, "", adjusted ? std::uint32_t(module.size()) : 0));
    EXPECT_EQ(Extract(name), 0);
    EXPECT_EQ(ReadFileBytes(Out(u"a.txt")), "first file");
    EXPECT_TRUE(ui_.errors.empty());
  }
  // An empty archive: nothing to extract.
  EXPECT_EQ(Extract(WriteModule(module + StoredZip({}, ""))), ExitNoFiles);
  // A directory offset of 0 with a directory behind a module: corrupt, nothing extracted.
  std::string zero_offset = module + StoredZip(kItems);
  for (std::size_t i = 0; i < 4; ++i) zero_offset[zero_offset.size() - 6 + i] = '\0';
  EXPECT_EQ(Extract(WriteModule(zero_offset)), ExitDataError);
  EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
  EXPECT_TRUE(ui_.shown.empty());
}

TEST_F(LocateTest, ALocalHeaderThatDisagreesWithTheDirectory) {
  // b.bin's local header blanked (an empty stored entry of no name), or
  // only its sizes and CRC: the entry is damaged, the others come out whole.
  const std::string archive = StoredZip(kItems);
  const std::size_t local = archive.find("dir/b.bin") - 30;
  std::string blanked = archive, empty = archive;
  std::fill(blanked.begin() + std::ptrdiff_t(local) + 4, blanked.begin() + std::ptrdiff_t(local) + 30, '\0');
  std::fill(empty.begin() + std::ptrdiff_t(local) + 14, empty.begin() + std::ptrdiff_t(local) + 26, '\0');
  for (const std::string* damaged : {&blanked, &empty}) {
    SCOPED_TRACE(damaged == &blanked ? "blanked" : "empty");
    EXPECT_EQ(Extract(WriteModule(*damaged)), ExitDataError);
    EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The file \"dir\\b.bin\" header is corrupt"});
    EXPECT_EQ(ReadFileBytes(Out(u"a.txt")), "first file");
    EXPECT_EQ(ReadFileBytes(Out(u"dir\\b.bin")), "<missing>");
  }
}

TEST_F(LocateTest, ArchiveComment) {
  const std::string module(10000, 'M');
  EXPECT_EQ(ReadArchiveComment(WriteModule(module + StoredZip(kItems, ";Setup=x.exe\r\nTitle=Hi"))),
            u";Setup=x.exe\r\nTitle=Hi");
  EXPECT_EQ(ReadArchiveComment(WriteModule(module + StoredZip(kItems, ""))), u"");
  EXPECT_EQ(ReadArchiveComment(WriteModule(module + StoredZip(kItems, "caf\xE9"))), u"caf\u00e9");  // ANSI
  // A comment length beyond the end of the file is cut to what is there.
  std::string cut = module + StoredZip(kItems, "0123456789");
  cut.resize(cut.size() - 4);
  EXPECT_EQ(ReadArchiveComment(WriteModule(cut)), u"012345");
  EXPECT_EQ(ReadArchiveComment(JoinPath(root_, u"missing.exe")), u"");
}

// A PE header whose fifth data directory (the signature block) starts at
// signature_offset; then filler up to the archive.
std::string ModuleWithSignatureBlock(std::uint32_t signature_offset, std::size_t length) {
  std::string m(length, '\0');
  m[0] = 'M';
  m[1] = 'Z';
  const std::uint32_t pe = 0x80;
  for (int i = 0; i < 4; ++i) m[0x3C + std::size_t(i)] = char((pe >> (8 * i)) & 0xFF);
  m[pe] = 'P';
  m[pe + 1] = 'E';
  m[pe + 24] = 0x0B;  // 32-bit image
  m[pe + 25] = 0x01;
  m[pe + 116] = 16;  // directory count
  for (int i = 0; i < 4; ++i) m[pe + 152 + std::size_t(i)] = char((signature_offset >> (8 * i)) & 0xFF);
  return m;
}

TEST_F(LocateTest, ArchiveBehindASignatureBlock) {
  // Appended after signing: comment and directory lie behind the signature.
  const std::string module = ModuleWithSignatureBlock(4000, 5000);
  const WideString name = WriteModule(module + StoredZip(kItems, "Title=x", std::uint32_t(module.size())));
  EXPECT_EQ(ReadArchiveComment(name), u"");
  ASSERT_FALSE(ui_.errors.empty());
  EXPECT_EQ(ui_.errors.back(), u"The archive comment is corrupt");
  EXPECT_EQ(Extract(name), ExitDataError);
  EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
  EXPECT_TRUE(ui_.shown.empty());

  // The same module with its signature block behind the archive is fine.
  const std::string signed_after = ModuleWithSignatureBlock(900000, 5000);
  const WideString ok = WriteModule(signed_after + StoredZip(kItems, "Title=x", std::uint32_t(signed_after.size())));
  EXPECT_EQ(ReadArchiveComment(ok), u"Title=x");
  EXPECT_EQ(Extract(ok), 0);
}

// A module with one section of `section_size` raw bytes at 0x400 that ends
// with an empty archive's end record, as program constants may.
std::string ModuleWithEndRecordInsideItsProgram(std::size_t section_size) {
  std::string m = ModuleWithSignatureBlock(0, 0x400 + section_size);
  const std::size_t pe = 0x80;
  m[pe + 6] = 1;            // one section
  m[pe + 20] = char(0xE0);  // optional header size
  const std::size_t section = pe + 24 + 0xE0;
  for (int i = 0; i < 4; ++i) {
    m[section + 16 + std::size_t(i)] = char((section_size >> (8 * i)) & 0xFF);  // raw size
    m[section + 20 + std::size_t(i)] = char((0x400u >> (8 * i)) & 0xFF);        // raw offset
  }
  const std::string look_alike("PK\x05\x06" + std::string(18, '\0'));
  m.replace(m.size() - 64, look_alike.size(), look_alike);
  return m;
}

TEST_F(LocateTest, AnEndRecordInsideTheProgramIsNotTheArchives) {
  const std::string module = ModuleWithEndRecordInsideItsProgram(6000);
  const std::string archive = StoredZip(kItems, "Title=x", std::uint32_t(module.size()));
  // Whole: the archive's own end record is found and read.
  const WideString whole = WriteModule(module + archive);
  EXPECT_EQ(ReadArchiveComment(whole), u"Title=x");
  EXPECT_EQ(Extract(whole), 0);
  EXPECT_EQ(ReadFileBytes(Out(u"a.txt")), "first file");
  // Cut inside its directory: the look-alike in the program is no empty
  // archive ("no files", 10) but a damaged one.
  const std::string cut = module + archive.substr(0, archive.size() - 40);
  const WideString damaged = WriteModule(cut);
  EXPECT_EQ(ReadArchiveComment(damaged), u"");
  ui_.errors.clear();
  EXPECT_EQ(Extract(damaged), ExitDataError);
  EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
}

TEST_F(LocateTest, ManyBatches) {
  std::vector<ZipItem> items;
  for (int i = 0; i < 130; ++i) items.push_back({"f" + std::to_string(i) + ".txt", std::to_string(i * 7)});
  const WideString name = WriteModule(std::string(100, 'M') + StoredZip(items));
  EXPECT_EQ(Extract(name), 0);
  ASSERT_EQ(ui_.shown.size(), 130u);
  for (int i = 0; i < 130; ++i) {
    EXPECT_EQ(ReadFileBytes(Out(u"f" + UIntToText(unsigned(i)) + u".txt")), std::to_string(i * 7));
  }
}

// End records whose values cannot describe any file: rejected as corrupt,
// never used in offset arithmetic that overflows.
TEST_F(LocateTest, ImpossibleZip64Values) {
  using test::L16;
  using test::L32;
  const auto L64 = [](std::uint64_t v) { return L32(std::uint32_t(v)) + L32(std::uint32_t(v >> 32)); };
  for (std::uint64_t offset : {0x8000000000000000ULL, 0xFFFFFFFFFFFFFF00ULL, 0x7FFFFFFFFFFFFFF0ULL}) {
    SCOPED_TRACE(offset);
    std::string zip = StoredZip(kItems);
    zip.resize(zip.size() - 22);  // the end record is written again below
    const std::string zip64 =
        "PK\x06\x06" + L64(44) + L16(45) + L16(45) + L32(0) + L32(0) + L64(2) + L64(2) + L64(0x1000) + L64(offset);
    zip += zip64 + "PK\x05\x06" + L16(0) + L16(0) + L16(2) + L16(2) + L32(0x1000) + L32(0xFFFFFFFF) + L16(0);
    EXPECT_EQ(Extract(WriteModule(std::string(9000, 'M') + zip)), ExitDataError);
    EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
  }
}

TEST_F(LocateTest, NotAnArchive) {
  EXPECT_EQ(Extract(WriteModule(std::string(30000, 'x'))), ExitDataError);
  EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
  EXPECT_TRUE(result_.ended);  // an archive that cannot be located ends the run
  EXPECT_EQ(Extract(JoinPath(root_, u"missing.exe")), ExitOpenError);
  ASSERT_FALSE(ui_.errors.empty());
  EXPECT_EQ(ui_.errors[0], u"Cannot open " + JoinPath(root_, u"missing.exe"));
  EXPECT_EQ(Extract(root_), ExitOpenError);  // a folder: no message, exit code 6
}

}  // namespace
}  // namespace zvx
