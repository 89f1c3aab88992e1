// The names of a split set's volumes, the prefix each file's offsets take,
// and where data that runs on into the last disk starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sfx/zip/archive_reader.h"
#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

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
  // Not knowing the bytes to come: right after the module's own bytes, or
  // from the start when the file is no program or that end lies past it.
  EXPECT_EQ(ContinuationAfterModule(90000, 70000), 70000);
  EXPECT_EQ(ContinuationAfterModule(90000, 0), 0);
  EXPECT_EQ(ContinuationAfterModule(90000, 95000), 0);
}

// A split set cut from a stored archive: the volumes hold the spanning
// signature and the local part up to each cut, the module the rest and the
// directory, with disk numbers and offsets per volume (the last disk's
// offsets with or without the module's length).
struct SplitSet {
  std::string module;
  std::vector<std::string> volumes;
};

// A program's front of size bytes: the headers of a 64-bit module whose one
// section's raw data runs to its end, then filler.
std::string ModuleFront(std::size_t size) {
  std::string pe = "MZ" + std::string(0x3A, '\0') + test::L32(64);
  pe += std::string("PE\0\0", 4) + test::L16(0x8664) + test::L16(1) + std::string(12, '\0') + test::L16(240) +
        test::L16(0x22);
  std::string optional(240, '\0');
  optional.replace(0, 2, test::L16(0x20B));
  optional.replace(108, 4, test::L32(16));  // data directories, the certificate's empty
  pe += optional;
  std::string section(40, '\0');
  section.replace(0, 5, ".text");
  section.replace(16, 4, test::L32(std::uint32_t(size - 512)));
  section.replace(20, 4, test::L32(512));
  pe += section;
  return pe + std::string(size - pe.size(), 'M');
}

// gap: bytes between the module's program and the archive (a signature or
// padding some tools leave).
SplitSet CutIntoVolumes(const std::string& archive, const std::vector<std::size_t>& cuts, std::size_t module_size,
                        bool corrected, std::size_t gap = 0) {
  const std::size_t end = archive.rfind("PK\x05\x06");
  const std::uint32_t central = test::Le32At(archive, end + 16);
  const std::string stream = "PK\x07\x08" + archive.substr(0, central);
  SplitSet set;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    set.volumes.push_back(stream.substr(from, cut - from));
    from = cut;
  }
  const std::uint32_t last = std::uint32_t(cuts.size());
  const std::uint32_t base = corrected ? std::uint32_t(module_size + gap) : 0;
  std::string directory = archive.substr(central, end - central);
  for (std::size_t at = 0; at < directory.size();) {
    const std::uint32_t position = test::Le32At(directory, at + 42) + 4;  // in the stream
    std::uint32_t disk = 0, start = 0;
    for (std::size_t cut : cuts) {
      if (position < cut) break;
      ++disk;
      start = std::uint32_t(cut);
    }
    directory.replace(at + 34, 2, test::L16(disk));
    directory.replace(at + 42, 4, test::L32(position - start + (disk == last ? base : 0)));
    at += 46 + test::Le16At(directory, at + 28);
  }
  const std::string tail = stream.substr(from);
  set.module = ModuleFront(module_size) + std::string(gap, 'G') + tail + directory + "PK\x05\x06" + test::L16(last) + test::L16(last) +
               archive.substr(end + 8, 8) + test::L32(std::uint32_t(tail.size()) + base) + test::L16(0);
  return set;
}

class SplitRunTest : public test::EngineTest {
 protected:
  WideString WriteSet(const SplitSet& set) {
    const WideString module = WriteModule(set.module);
    for (std::size_t i = 0; i < set.volumes.size(); ++i) {
      WideString name = module;
      SetExtension(name, FormatText(u"z%02u", unsigned(i + 1)));
      DiskFile f;
      EXPECT_TRUE(f.Create(name, DF_WRITE));
      EXPECT_TRUE(f.Write(set.volumes[i].data(), std::uint32_t(set.volumes[i].size())));
      EXPECT_TRUE(f.Close());
    }
    return module;
  }
};

const std::vector<test::ZipItem> kSplitItems = {
    {"a.txt", "first"}, {"big.bin", std::string(30000, 'b') + "end"}, {"last.txt", "after the big one"}};

TEST_F(SplitRunTest, DataRunsThroughTheVolumesIntoTheModule) {
  // big.bin starts in setup.z01, runs through setup.z02 and ends in the
  // module; last.txt follows it there, also when its method is one that is
  // not extracted (its header still marks where big.bin ends).
  for (bool unsupported : {false, true}) {
    std::string archive = test::StoredZip(kSplitItems);
    if (unsupported) {
      const std::size_t local = archive.find("PK\x03\x04", archive.find("end") + 3);
      const std::size_t central = archive.rfind("PK\x01\x02");
      archive.replace(local + 8, 2, test::L16(12));
      archive.replace(central + 10, 2, test::L16(12));
    }
    for (bool corrected : {false, true}) {
      SCOPED_TRACE(testing::Message() << "corrected " << corrected << ", unsupported " << unsupported);
      const WideString module = WriteSet(CutIntoVolumes(archive, {10000, 20000}, 3000, corrected));
      EXPECT_EQ(Extract(module), unsupported ? int(ExitFatal) : 0)
          << (ui_.errors.empty() ? "" : testing::PrintToString(ui_.errors[0]));
      EXPECT_EQ(test::ReadFileBytes(Out(u"a.txt")), "first");
      EXPECT_TRUE(test::ReadFileBytes(Out(u"big.bin")) == kSplitItems[1].data);
      EXPECT_EQ(test::ReadFileBytes(Out(u"last.txt")), unsupported ? "<missing>" : "after the big one");
      // Each volume is named as it is opened, in turn, the module last.
      WideString z01 = module, z02 = module;
      SetExtension(z01, u"z01");
      SetExtension(z02, u"z02");
      std::vector<WideString> opened;
      for (const WideString& name : ui_.archive_names) {
        if (opened.empty() || opened.back() != name) opened.push_back(name);
      }
      EXPECT_EQ(opened, (std::vector<WideString>{module, z01, z02, module}));
      ui_.archive_names.clear();
    }
  }
}

TEST_F(SplitRunTest, TheSpanningEntryMayBeCutAnywhere) {
  // Where the last volume ends, big.bin goes on in the module: in its
  // signature, its fixed header, its name, at the start of its data or with
  // only its last byte left; or it ends there and last.txt starts the module.
  // For an encrypted entry, in its encryption header.
  const std::string stored = test::StoredZip(kSplitItems);
  const std::string secret = std::string(20000, 's') + "end";
  const std::string encrypted = test::TraditionalZip("secret.bin", secret, "pw");
  // Positions in the set's byte stream, which starts with a 4-byte marker.
  const std::size_t big = 4 + stored.find("big.bin") - 30, data = big + 30 + 7;
  const struct {
    const char* where;
    const std::string& archive;
    std::size_t header, cut;  // the spanning entry's header, the cut
  } cases[] = {
      {"in the signature", stored, big, big + 2},
      {"in the fixed header", stored, big, big + 10},
      {"in the name", stored, big, big + 33},
      {"after the name", stored, big, data},
      {"before the data's last byte", stored, big, data + kSplitItems[1].data.size() - 1},
      {"after the entry", stored, big, data + kSplitItems[1].data.size()},
      {"in the encryption header", encrypted, 4, 4 + 30 + 10 + 5},
      {"after the encryption header", encrypted, 4, 4 + 30 + 10 + 12},
  };
  for (const auto& c : cases) {
    for (std::size_t gap : {0, 1000}) {
    for (bool corrected : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.where << ", corrected " << corrected << ", gap " << gap);
      // The first cut is inside the entry's data: its bytes already cover three volumes.
      const std::size_t first = c.cut > 3040 ? c.cut - 3000 : c.cut / 2;
      const WideString module = WriteSet(CutIntoVolumes(c.archive, {first, c.cut}, 3000, corrected, gap));
      ui_.prompt_answer = u"pw";
      // Cut in its fixed header, the entry's part in the module's file is
      // looked for right after the program: with bytes in between, it is
      // not there, and the entry is damaged (never an empty or wrong file).
      const bool lost = gap != 0 && corrected && c.cut < c.header + 30;
      if (lost) {
        EXPECT_EQ(Extract(module), int(ExitDataError));
        EXPECT_EQ(test::ReadFileBytes(Out(u"big.bin")), "<missing>");
        EXPECT_EQ(test::ReadFileBytes(Out(u"last.txt")), "after the big one");
        continue;
      }
      EXPECT_EQ(Extract(module), 0) << (ui_.errors.empty() ? "" : testing::PrintToString(ui_.errors[0]));
      if (&c.archive == &encrypted) {
        EXPECT_TRUE(test::ReadFileBytes(Out(u"secret.bin")) == secret);
      } else {
        for (const test::ZipItem& item : kSplitItems) {
          EXPECT_TRUE(test::ReadFileBytes(Out(WideString(item.name.begin(), item.name.end()))) == item.data)
              << item.name;
        }
      }
    }
    }
  }
}

TEST_F(SplitRunTest, TheLastDiskMayHoldOnlyTheDirectory) {
  // The volumes end where the directory starts: the end record names the
  // last disk at offset 0 (with or without the module's length), or, as
  // zip -s writes it, the disk before at its very end.
  const std::string archive = test::StoredZip(kSplitItems);
  const std::size_t directory = 4 + test::Le32At(archive, archive.rfind("PK\x05\x06") + 16);
  for (bool previous_disk : {false, true}) {
    for (bool corrected : {false, true}) {
      SCOPED_TRACE(testing::Message() << "previous disk " << previous_disk << ", corrected " << corrected);
      SplitSet set = CutIntoVolumes(archive, {10000, directory}, 3000, corrected);
      if (previous_disk) {
        const std::size_t end = set.module.rfind("PK\x05\x06");
        set.module.replace(end + 6, 2, test::L16(1));
        set.module.replace(end + 16, 4, test::L32(std::uint32_t(set.volumes[1].size())));
      }
      EXPECT_EQ(Extract(WriteSet(set)), 0) << (ui_.errors.empty() ? "" : testing::PrintToString(ui_.errors[0]));
      for (const test::ZipItem& item : kSplitItems) {
        EXPECT_TRUE(test::ReadFileBytes(Out(WideString(item.name.begin(), item.name.end()))) == item.data)
            << item.name;
      }
    }
  }
  // A directory said to start inside the disk before is damaged.
  SplitSet set = CutIntoVolumes(archive, {10000, directory}, 3000, false);
  const std::size_t end = set.module.rfind("PK\x05\x06");
  set.module.replace(end + 6, 2, test::L16(1));
  set.module.replace(end + 16, 4, test::L32(std::uint32_t(set.volumes[1].size() - 10)));
  EXPECT_EQ(Extract(WriteSet(set)), int(ExitDataError));
  EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
}

TEST_F(SplitRunTest, ADamagedFirstEntryCostsOnlyItself) {
  // a.txt's signature in the first volume is damaged: only a.txt is lost;
  // big.bin, which runs on into the module, is found there all the same.
  for (bool corrected : {false, true}) {
    SCOPED_TRACE(corrected);
    SplitSet set = CutIntoVolumes(test::StoredZip(kSplitItems), {10000, 20000}, 3000, corrected);
    set.volumes[0][4 + 2] = 'X';
    EXPECT_EQ(Extract(WriteSet(set)), int(ExitDataError));
    EXPECT_EQ(ui_.errors, std::vector<WideString>{u"The archive is corrupt"});
    EXPECT_EQ(test::ReadFileBytes(Out(u"a.txt")), "<missing>");
    EXPECT_TRUE(test::ReadFileBytes(Out(u"big.bin")) == kSplitItems[1].data);
    EXPECT_EQ(test::ReadFileBytes(Out(u"last.txt")), "after the big one");
  }
}

TEST_F(SplitRunTest, OnlyTheVolumesOfTheChosenEntriesAreOpened) {
  // Only last.txt, which lies in the module, is chosen: the first volume is
  // not needed, and not being there is no error.
  const WideString module = WriteSet(CutIntoVolumes(test::StoredZip(kSplitItems), {10000, 20000}, 3000, false));
  WideString first = module;
  SetExtension(first, u"z01");
  ASSERT_TRUE(RemoveFile(first));
  const WideString dest = JoinPath(root_, u"out");
  ASSERT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
  ASSERT_TRUE(ChangeDirectory(dest));
  ExtractionOptions options;
  options.name_masks.Add(u"last.txt");
  options.archive_name = module;
  const ExtractionResult result = ExtractArchive(options, ui_);
  ChangeDirectory(start_);
  EXPECT_EQ(result.exit_code, ExitSuccess) << (ui_.errors.empty() ? "" : testing::PrintToString(ui_.errors[0]));
  EXPECT_EQ(test::ReadFileBytes(Out(u"last.txt")), "after the big one");
  EXPECT_EQ(test::ReadFileBytes(Out(u"a.txt")), "<missing>");
}

TEST_F(SplitRunTest, ADiskPastTheLastVolumeIsADamagedEntry) {
  // last.txt lies in the module; its header names a disk past the set's
  // last, which no file of the set is.
  SplitSet set = CutIntoVolumes(test::StoredZip(kSplitItems), {10000, 20000}, 3000, false);
  const std::size_t central = set.module.rfind("PK\x01\x02");
  set.module.replace(central + 34, 2, test::L16(9));
  const WideString module = WriteSet(set);
  EXPECT_EQ(Extract(module), int(ExitDataError));
  EXPECT_EQ(test::ReadFileBytes(Out(u"a.txt")), "first");
  EXPECT_TRUE(test::ReadFileBytes(Out(u"big.bin")) == kSplitItems[1].data);
  EXPECT_EQ(test::ReadFileBytes(Out(u"last.txt")), "<missing>");
  ASSERT_FALSE(ui_.errors.empty());
  EXPECT_EQ(ui_.errors[0].find(u"The archive is corrupt"), 0u) << testing::PrintToString(ui_.errors[0]);
}

TEST_F(SplitRunTest, AMissingVolumeLeavesNothingOfTheEntryThatNeededIt) {
  const std::string archive = test::StoredZip(kSplitItems);
  // Carried on after the report, or cancelled by the user at it; a.txt ends
  // inside the first volume, or exactly at its end (the missing volume is
  // then no part of it).
  for (std::size_t first_cut : {10000, 4 + 30 + 5 + 5}) {
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(testing::Message() << first_cut << " " << cancel);
      const WideString module = WriteSet(CutIntoVolumes(archive, {first_cut, 20000}, 3000, false));
      WideString second = module;
      SetExtension(second, u"z02");
      ASSERT_TRUE(RemoveFile(second));
      ui_.exit_on_poll = cancel;
      ui_.progress.clear();
      EXPECT_EQ(Extract(module), int(ExitOpenError));
      ui_.exit_on_poll = false;
      // The run ended inside big.bin: the bar never shows it done.
      ASSERT_FALSE(ui_.progress.empty());
      EXPECT_LT(ui_.progress.back().first, std::int64_t(kSplitItems[0].data.size() + kSplitItems[1].data.size()));
      EXPECT_EQ(test::ReadFileBytes(Out(u"a.txt")), "first");
      EXPECT_EQ(test::ReadFileBytes(Out(u"big.bin")), "<missing>");
      EXPECT_EQ(test::ReadFileBytes(Out(u"last.txt")), "<missing>");
    }
  }
}

}  // namespace
}  // namespace zvx
