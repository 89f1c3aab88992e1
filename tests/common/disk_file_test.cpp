// File object and folder operations; runs natively and under Wine.
#include "common/disk_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"

namespace zvx {
namespace {

// A fresh scratch folder below the current directory for each test.
class FilesTest : public testing::Test {
 protected:
  // The folder name joins the run's random seed and the test name, so each test gets its own
  // folder; anything left from an earlier run is removed first, since MakeFolder must report
  // kMakeFolderCreated. The reporter is reset and its output detached, so codes and messages from
  // earlier tests do not reach this one.
  void SetUp() override {
    dir_ = WideString(u"scratch_") + UIntToText(unsigned(testing::UnitTest::GetInstance()->random_seed())) + u"_" +
           WideString(reinterpret_cast<const char16_t*>(Name().c_str()));
    RemoveTree(dir_);
    ASSERT_EQ(MakeFolder(dir_, false, 0), kMakeFolderCreated);
    ErrorHandler().Reset();
    ErrorHandler().SetOutput(nullptr);
  }
  // The reporter is reset again so one test's exit code or pending end does not leak into the next
  // test.
  void TearDown() override {
    RemoveTree(dir_);
    ErrorHandler().Reset();
  }
  // Each byte of the test name becomes one UTF-16 code unit; test names are plain identifiers, so
  // nothing is lost.
  static std::u16string Name() {
    const char* n = testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::u16string(n, n + std::strlen(n));
  }
  WideString Path(const WideString& name) const { return JoinPath(dir_, name); }

  // Entries from DirScanner carry the full path (FolderOf(e.name) is the scanned folder), so
  // e.name is passed on as it is. Attributes are cleared before each removal because a read-only
  // file is not deleted, and the folder itself is removed only after its contents.
  static void RemoveTree(const WideString& dir) {
    DirScanner scan(JoinPath(dir, u"*"));
    FindEntry e;
    while (scan.Next(e)) {
      ClearAttributes(e.name);
      if (e.is_folder) {
        RemoveTree(e.name);
      } else {
        RemoveFile(e.name);
      }
    }
    ClearAttributes(dir);
    RemoveFolder(dir);
  }

  // Close runs even when Write failed, and its result counts too; a DiskFile that was created and
  // then destroyed without Close deletes its file, so this explicit Close is what keeps the file.
  static bool WriteFile(const WideString& name, const std::string& bytes) {
    DiskFile f;
    if (!f.Create(name, DF_WRITE)) return false;
    const bool ok = f.Write(bytes.data(), std::uint32_t(bytes.size()));
    return f.Close() && ok;
  }

  // Reads in 3000-byte chunks until Read returns 0 or less: the 100000-byte file takes 33 full
  // reads plus one of 1000 bytes. An open failure returns a text no test expects, so the
  // comparison fails with a readable value.
  static std::string ReadAll(const WideString& name) {
    DiskFile f;
    if (!f.Open(name)) return "<cannot open>";
    std::string out;
    char buffer[3000];
    for (std::int32_t n; (n = f.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    return out;
  }

  WideString dir_;
};

TEST_F(FilesTest, WriteReadSeekTell) {
  const WideString name = Path(u"data.bin");
  std::string bytes(100000, '\0');
  // Adding i / 256 shifts each 256-byte block, so blocks differ and a chunk read into the wrong
  // place would not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 256);
  ASSERT_TRUE(WriteFile(name, bytes));
  EXPECT_EQ(ReadAll(name), bytes);

  DiskFile f;
  ASSERT_TRUE(f.Open(name));
  EXPECT_EQ(f.FileLength(), 100000);
  EXPECT_EQ(f.Tell(), 0);  // FileLength restores the position
  // Origin 2 counts from the end, 1 from the current position and 0 from the start: 100000 - 10 =
  // 99990, then 99990 - 5 = 99985.
  f.Seek(-10, 2);          // a negative offset from the end
  EXPECT_EQ(f.Tell(), 100000 - 10);
  f.Seek(-5, 1);
  EXPECT_EQ(f.Tell(), 100000 - 15);
  char tail[20];
  // Only 15 bytes remain after 99985, so the 20-byte read returns 15 and the next one returns 0
  // for the end of the data.
  EXPECT_EQ(f.Read(tail, sizeof tail), 15);
  EXPECT_EQ(std::string(tail, 15), bytes.substr(100000 - 15));
  EXPECT_EQ(f.Read(tail, sizeof tail), 0);
  EXPECT_TRUE(f.RawSeek(5000000000LL, 0));  // beyond 4 GiB: the offset is 64-bit
  EXPECT_EQ(f.Tell(), 5000000000LL);
  // 7 is none of the three origins, so the seek is refused.
  EXPECT_FALSE(f.RawSeek(0, 7));
  EXPECT_FALSE(f.IsDevice());
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.IsOpened());
  // Nothing above reported an error, so the exit code is still success.
  EXPECT_EQ(ErrorHandler().exit_code(), ExitSuccess);
}

// A file made by Create, even with DF_UPDATE, exists while it is open and is deleted when the
// object is destroyed without Close; Close keeps it.
TEST_F(FilesTest, CreatedButNotClosedIsDeleted) {
  const WideString kept = Path(u"kept.txt"), dropped = Path(u"dropped.txt");
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(dropped, DF_SHARE_READERS | DF_UPDATE));
    ASSERT_TRUE(f.Write("x", 1));
    EXPECT_TRUE(PathExists(dropped));
  }
  EXPECT_FALSE(PathExists(dropped));
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(kept, DF_SHARE_READERS | DF_WRITE));
    ASSERT_TRUE(f.Write("y", 1));
    ASSERT_TRUE(f.Close());
  }
  EXPECT_EQ(ReadAll(kept), "y");
  {
    DiskFile opened;  // a file that was opened, not created, is only closed
    ASSERT_TRUE(opened.Open(kept));
  }
  EXPECT_TRUE(PathExists(kept));
}

TEST_F(FilesTest, TrailingDotAndSpaceNamesAreKept) {
  for (const WideString& leaf : {WideString(u"dot."), WideString(u"space ")}) {
    const WideString name = Path(leaf);
    ASSERT_TRUE(WriteFile(name, "kept")) << testing::PrintToString(leaf);
    FindEntry e;
    ASSERT_TRUE(FindSingle(name, e));
    EXPECT_EQ(NameOf(e.name), leaf);
    EXPECT_EQ(ReadAll(name), "kept");
    // The name without its last character (here "dot" or "space") must not have been created in
    // place of the exact one.
    EXPECT_FALSE(PathExists(Path(leaf.substr(0, leaf.size() - 1))));  // never the stripped name
    const WideString folder = Path(u"folder" + leaf);
    EXPECT_EQ(MakeFolder(folder, false, 0), kMakeFolderCreated);
    EXPECT_TRUE(IsFolderAttr(GetAttributes(folder)));
  }
}

// A plain name ending in a dot names another file on Windows ("x." is "x",
// "dir\\..." is dir itself): every call must reach the exact name.
TEST_F(FilesTest, EveryCallReachesTheExactDotName) {
  const WideString plain = Path(u"x"), dotted = Path(u"x."), dots = Path(u"...");
  ASSERT_TRUE(WriteFile(plain, "plain"));
  EXPECT_FALSE(PathExists(dotted));
  EXPECT_FALSE(PathExists(dots));
  FindEntry e;
  // Before "..." exists, FindSingle must not find the scratch folder itself under that name.
  EXPECT_FALSE(FindSingle(dots, e));
  ASSERT_TRUE(WriteFile(dotted, "dotted"));
  ASSERT_TRUE(WriteFile(dots, "dots"));
  EXPECT_EQ(ReadAll(dotted), "dotted");
  EXPECT_EQ(ReadAll(dots), "dots");
  ASSERT_TRUE(FindSingle(dotted, e));
  EXPECT_EQ(NameOf(e.name), u"x.");
  // "dotted" is 6 bytes, so the size proves the entry is x. and not x, which holds 5.
  EXPECT_EQ(e.size, 6u);
  // 0x1 is the read-only attribute; plain x keeping plain attributes shows the change reached x.
  // alone.
  ASSERT_TRUE(SetAttributes(dotted, 0x1));
  EXPECT_TRUE(IsPlainAttr(GetAttributes(plain)));
  EXPECT_FALSE(IsPlainAttr(GetAttributes(dotted)));
  // Read-only files are not deleted, so the attribute is cleared first.
  ASSERT_TRUE(ClearAttributes(dotted));
  EXPECT_TRUE(RemoveFile(dotted));
  EXPECT_TRUE(RemoveFile(dots));
  EXPECT_EQ(ReadAll(plain), "plain");
  EXPECT_FALSE(PathExists(dotted));

  // A folder component ending in a dot, and its times.
  const WideString folder = Path(u"f."), inside = JoinPath(Path(u"f."), u"in.txt");
  ASSERT_EQ(MakeFolder(folder, false, 0), kMakeFolderCreated);
  EXPECT_FALSE(PathExists(Path(u"f")));
  ASSERT_TRUE(WriteFile(inside, "in"));
  EXPECT_EQ(ReadAll(inside), "in");
  const TimeValue when = 125000000000000000ULL * 100;
  // As with SetTimes, a 0 leaves that time as it is.
  EXPECT_TRUE(SetFolderTimes(folder, when, 0, when));
  ASSERT_TRUE(FindSingle(folder, e));
  EXPECT_EQ(e.modified, when);
  EXPECT_TRUE(RemoveFile(inside));
  EXPECT_TRUE(RemoveFolder(folder));
  EXPECT_FALSE(PathExists(folder));
}

TEST_F(FilesTest, PathsBeyondTheClassicLimit) {
  WideString deep = dir_;
  // Five 60-character components alone make 300 characters, well past the classic 260-character
  // limit for Windows paths.
  for (int i = 0; i < 5; ++i) deep = JoinPath(deep, WideString(60, char16_t(u'a' + i)));
  const WideString name = JoinPath(deep, u"file.txt");
  ASSERT_GT(name.size(), 300u);
  // With true only the parent folders are made, not the file name itself.
  EXPECT_TRUE(MakeFolderPath(name, true));
  ASSERT_TRUE(WriteFile(name, "deep"));
  EXPECT_EQ(ReadAll(name), "deep");
  FindEntry e;
  ASSERT_TRUE(FindSingle(name, e));
  // The found name comes back in full, not shortened.
  EXPECT_EQ(e.name, name);
}

// A read that fails is treated as the end of the data: Read returns 0 and ExitReadError is
// recorded, but the run is not ended.
TEST_F(FilesTest, IgnoredReadErrorEndsTheData) {
  const WideString name = Path(u"w.bin");
  ASSERT_TRUE(WriteFile(name, "content"));
  DiskFile f;
  ASSERT_TRUE(f.Open(name, DF_WRITE));  // write-only: reading fails
  char buffer[16];
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(ErrorHandler().exit_code(), ExitReadError);
  // Reopened for reading, the data is there again.
  ASSERT_TRUE(f.Open(name));
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 7);
}

TEST_F(FilesTest, FailedWriteEndsTheRun) {
  const WideString name = Path(u"r.bin");
  ASSERT_TRUE(WriteFile(name, "content"));
  DiskFile f;
  ASSERT_TRUE(f.Open(name));  // read-only: writing fails
  EXPECT_FALSE(f.Write("x", 1));
  ZVX_EXIT code = ExitSuccess;
  // Unlike a failed read, a failed write ends the run: TakeEnding returns true and hands over
  // ExitWriteError.
  EXPECT_TRUE(ErrorHandler().TakeEnding(code)) << "a failed write must end the run";
  EXPECT_EQ(code, ExitWriteError);
  EXPECT_EQ(ErrorHandler().exit_code(), ExitWriteError);
}

TEST_F(FilesTest, Times) {
  const WideString name = Path(u"t.txt");
  ASSERT_TRUE(WriteFile(name, "t"));
  FindEntry before;
  ASSERT_TRUE(FindSingle(name, before));
  const TimeValue when = 132000000000000000ULL * 100;  // 2019-04-14, in ns since 1601
  {
    DiskFile f;
    ASSERT_TRUE(f.Open(name, DF_UPDATE));
    EXPECT_TRUE(f.SetTimes(0, 0, 0));
    FindEntry same;
    ASSERT_TRUE(FindSingle(name, same));
    EXPECT_EQ(same.modified, before.modified);  // all three 0: nothing changes
    // The new times are checked only after the block ends and f has been destroyed.
    EXPECT_TRUE(f.SetTimes(when, 0, when));
  }
  FindEntry after;
  ASSERT_TRUE(FindSingle(name, after));
  EXPECT_EQ(after.modified, when);
  EXPECT_EQ(after.accessed, when);
}

// The cases show the rules: a byte-order mark picks UTF-8, UTF-16LE or UTF-16BE and is not part of
// the text; text with no usable mark is read as ANSI, where 0x80 is the euro sign; line ends and
// trailing blanks are cut, leading blanks kept, blank lines dropped. complete is false when the
// bytes were read as ANSI though they look like UTF-8 or UTF-16, or when a 0 byte ended the text.
TEST_F(FilesTest, ReadTextLinesEncodings) {
  const struct {
    const char* label;
    std::string bytes;
    Array<WideString> lines;
    bool complete;  // every byte made it into the lines
  } cases[] = {
      {"utf-8 bom",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\r\n\r\n  x \t\nlast",
       {u"caf\u00e9", u"  x", u"last"},
       true},
      {"utf-16le",
       std::string("\xFF\xFE"
                   "a\0b\0\r\0\n\0\xAC\x20",
                   12),
       {u"ab", u"\u20ac"},
       true},
      {"utf-16be", std::string("\xFE\xFF\0a\0\n\x20\xAC", 8), {u"a", u"\u20ac"}, true},
      {"ansi", "caf\xE9\n\x80", {u"caf\u00e9", u"\u20ac"}, true},
      // Read as ANSI, but not as their writer meant them.
      {"ff fe but high bytes all text",
       "\xFF\xFE"
       "ab",
       {u"\u00ff\u00feab"},
       false},
      {"utf-8 bom, invalid after it",
       "\xEF\xBB\xBF"
       "\xE9t\xE9",
       {u"\u00ef\u00bb\u00bf\u00e9t\u00e9"},
       false},
      {"utf-8 without a mark", "caf\xC3\xA9", {u"caf\u00c3\u00a9"}, false},
      {"utf-8 mark alone", "\xEF\xBB\xBF", {}, true},
      {"utf-16 mark alone", "\xFF\xFE", {}, true},
      {"only blank lines", "\r\n \n\t\r\n", {}, true},
      // Text read as ANSI or UTF-8 ends at a 0 byte: the rest is not in the lines.
      {"ansi with a 0 byte", std::string("a=1\r\n\0b=2\r\n", 11), {u"a=1"}, false},
      {"utf-8 bom with a 0 byte", std::string("\xEF\xBB\xBFx\0y", 6), {u"x"}, false},
      {"utf-16le without its mark", std::string("a\0=\0\x31\0", 6), {u"a"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString name = Path(u"text.txt");
    ASSERT_TRUE(WriteFile(name, c.bytes));
    Array<WideString> lines;
    // The flag starts at the opposite of the expected value, so the check proves ReadTextLines set
    // it.
    bool complete = !c.complete;
    EXPECT_TRUE(ReadTextLines(name, lines, &complete));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(complete, c.complete);
  }
  Array<WideString> none;
  EXPECT_FALSE(ReadTextLines(Path(u"missing.txt"), none));
  // A missing file only returns false; nothing is recorded for it.
  EXPECT_EQ(ErrorHandler().report_count(), 0u);  // a missing file is not reported
}

TEST_F(FilesTest, FolderCreation) {
  EXPECT_EQ(MakeFolder(Path(u"a"), false, 0), kMakeFolderCreated);
  const int again = MakeFolder(Path(u"a"), false, 0);
  EXPECT_NE(again, kMakeFolderCreated);  // an existing folder is never "created"
  // A missing parent is not made by MakeFolder; it returns kMakeFolderNoParent.
  EXPECT_EQ(MakeFolder(Path(u"no\\such\\parent"), false, 0), kMakeFolderNoParent);

  // MakeFolderPath makes every missing folder along the path, and a trailing separator is
  // accepted.
  EXPECT_TRUE(MakeFolderPath(Path(u"p\\q\\r\\"), false));
  EXPECT_TRUE(IsFolderAttr(GetAttributes(Path(u"p\\q\\r"))));
  EXPECT_TRUE(MakeFolderPath(Path(u"x\\y\\file.txt"), true));  // parents only
  EXPECT_TRUE(IsFolderAttr(GetAttributes(Path(u"x\\y"))));
  EXPECT_FALSE(PathExists(Path(u"x\\y\\file.txt")));
  // An empty path makes nothing and returns false.
  EXPECT_FALSE(MakeFolderPath(u"", false));
}

TEST_F(FilesTest, ScanningSkipsDotEntries) {
  ASSERT_TRUE(WriteFile(Path(u"one.txt"), "1"));
  ASSERT_TRUE(WriteFile(Path(u"two.dat"), "22"));
  ASSERT_EQ(MakeFolder(Path(u"sub"), false, 0), kMakeFolderCreated);
  Array<WideString> names;
  DirScanner scan(Path(u"*"));
  FindEntry e;
  while (scan.Next(e)) {
    names.push_back(e.name);
    EXPECT_EQ(FolderOf(e.name), dir_ + u"\\");
    if (NameOf(e.name) == u"two.dat") {
      EXPECT_EQ(e.size, 2u);
    }
    if (NameOf(e.name) == u"sub") {
      EXPECT_TRUE(e.is_folder);
    }
  }
  // After a scan that ends normally, error stays false, which tells the end of the entries from a
  // failure.
  EXPECT_FALSE(e.error);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Array<WideString>{Path(u"one.txt"), Path(u"sub"), Path(u"two.dat")}));

  // A folder that does not exist gives no entries and no error; a scanner built without a mask
  // gives none either.
  DirScanner missing(Path(u"nowhere\\*"));
  EXPECT_FALSE(missing.Next(e));
  EXPECT_FALSE(e.error);
  DirScanner empty_mask;
  EXPECT_FALSE(empty_mask.Next(e));
  EXPECT_FALSE(FindSingle(Path(u"*.txt"), e));  // wildcards are not a single name
}

TEST_F(FilesTest, AttributesAndRemoval) {
  const WideString name = Path(u"ro.txt");
  ASSERT_TRUE(WriteFile(name, "r"));
  EXPECT_TRUE(IsPlainAttr(GetAttributes(name)));
  ASSERT_TRUE(SetAttributes(name, 0x1));
  EXPECT_FALSE(IsPlainAttr(GetAttributes(name)));
  EXPECT_FALSE(RemoveFile(name));  // read-only files are not deleted
  EXPECT_TRUE(ClearAttributes(name));
  EXPECT_TRUE(RemoveFile(name));
  EXPECT_FALSE(PathExists(name));
  // A path that does not exist gives kInvalidAttributes.
  EXPECT_EQ(GetAttributes(name), kInvalidAttributes);
  ASSERT_EQ(MakeFolder(Path(u"d"), false, 0), kMakeFolderCreated);
  EXPECT_TRUE(RemoveFolder(Path(u"d")));
}

// A link to a folder (made by the test runner before this program starts) is
// seen as a link and a folder, and removing it removes the link only.
TEST(FolderLinks, SeenAsLinksAndRemovedAlone) {
  const WideString link = u"link_fixture\\link", target = u"link_fixture\\target";
  ASSERT_TRUE(PathExists(JoinPath(target, u"inside.txt"))) << "the link fixture was not made";
  const std::uint32_t attributes = GetAttributes(link);
  EXPECT_TRUE(IsFolderAttr(attributes));
  EXPECT_TRUE(IsLinkAttr(attributes));
  EXPECT_FALSE(IsLinkAttr(GetAttributes(target)));
  FindEntry e;
  ASSERT_TRUE(FindSingle(link, e));
  EXPECT_TRUE(e.is_link);
  EXPECT_TRUE(e.is_folder);
  DirScanner scan(u"link_fixture\\*");
  int links = 0;
  while (scan.Next(e)) links += e.is_link ? 1 : 0;
  // Only the link counts; the target folder is not a link.
  EXPECT_EQ(links, 1);
  const bool removed = RemoveFolder(link);
#ifndef _WIN32
  EXPECT_TRUE(removed);  // Wine cannot remove a Unix folder link through RemoveDirectoryW
#endif
  if (removed) {
    EXPECT_FALSE(PathExists(link));
  }
  EXPECT_TRUE(PathExists(JoinPath(target, u"inside.txt")));  // never what the link points to
}

TEST_F(FilesTest, FolderTimesOnAReadOnlyFolder) {
  const WideString folder = Path(u"rofolder");
  // The folder is made with the read-only attribute, which is checked again after the new times.
  ASSERT_EQ(MakeFolder(folder, true, 0x1), kMakeFolderCreated);
  // Wine keeps no read-only attribute on folders; Windows and the host do.
  const bool read_only_kept = (GetAttributes(folder) & 0x1u) != 0;
  const TimeValue when = 130000000000000000ULL * 100;
  // Times are set on a read-only folder, and the read-only attribute is still there afterwards.
  EXPECT_TRUE(SetFolderTimes(folder, when, 0, when));
  FindEntry e;
  ASSERT_TRUE(FindSingle(folder, e));
  EXPECT_EQ(e.modified, when);
  if (read_only_kept) {
    EXPECT_NE(GetAttributes(folder) & 0x1u, 0u);  // still read-only
  }
  // A folder that does not exist gives false.
  EXPECT_FALSE(SetFolderTimes(Path(u"missing"), when, 0, 0));
}

// A folder that opens but refuses new times (the system's process folder
// does, even for root) is a failure, not a success.
TEST_F(FilesTest, FolderTimesThatCannotBeSetAreReported) {
#ifdef _WIN32
  const WideString folder = u"Z:\\proc\\self";  // Wine's view of the Unix root
#else
  const WideString folder = u"/proc/self";
#endif
  // Some hosts have no process folder; the test is skipped there rather than failed.
  if (!PathExists(folder)) GTEST_SKIP() << "no process folder here";
  EXPECT_FALSE(SetFolderTimes(folder, 130000000000000000ULL * 100, 0, 0));
}

}  // namespace
}  // namespace zvx
