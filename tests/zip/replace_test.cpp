// Existing files: the replace question and the freshen, update and replace
// modes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <random>

#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace zvx {
namespace {

using test::ReadFileBytes;
using test::StoredZip;
using ReplaceTest = test::EngineTest;

constexpr TimeValue kLongAgo = 120000000000000000ULL * 100;   // 1981
constexpr TimeValue kFarAhead = 160000000000000000ULL * 100;  // 2108

class ReplaceCases : public ReplaceTest {
 protected:
  // out/ holds old.txt (older than the entry), new.txt (newer) and nothing
  // for fresh.txt; the archive holds all three.
  WideString Prepare() {
    const WideString module = WriteModule(
        StoredZip({{"old.txt", "archive old"}, {"new.txt", "archive new"}, {"fresh.txt", "archive fresh"}}));
    const WideString dest = JoinPath(root_, u"out");
    Remove(dest);
    EXPECT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
    Put(Out(u"old.txt"), "disk old", kLongAgo);
    Put(Out(u"new.txt"), "disk new", kFarAhead);
    return module;
  }
  static void Put(const WideString& name, const std::string& bytes, TimeValue modified) {
    DiskFile f;
    ASSERT_TRUE(f.Create(name, DF_WRITE));
    ASSERT_TRUE(f.Write(bytes.data(), std::uint32_t(bytes.size())));
    ASSERT_TRUE(f.SetTimes(modified, 0, 0));
    ASSERT_TRUE(f.Close());
  }
  std::vector<std::string> Contents() {
    return {ReadFileBytes(Out(u"old.txt")), ReadFileBytes(Out(u"new.txt")), ReadFileBytes(Out(u"fresh.txt"))};
  }
};

TEST_F(ReplaceCases, ModesAndAnswers) {
  using A = ReplaceAnswer;
  const struct {
    const char* label;
    bool freshen, update;
    ReplaceRule rule;
    std::vector<ReplaceAnswer> answers;
    std::vector<std::string> contents;
    std::vector<WideString> asked;
  } cases[] = {
      {"ask, replace",
       false,
       false,
       ReplaceRule::kAsk,
       {},
       {"archive old", "archive new", "archive fresh"},
       {u"old.txt", u"new.txt"}},
      {"ask, keep both",
       false,
       false,
       ReplaceRule::kAsk,
       {A::kNo, A::kNo},
       {"disk old", "disk new", "archive fresh"},
       {u"old.txt", u"new.txt"}},
      {"skip all",
       false,
       false,
       ReplaceRule::kAsk,
       {A::kNone},
       {"disk old", "disk new", "archive fresh"},
       {u"old.txt"}},
      {"replace all",
       false,
       false,
       ReplaceRule::kAsk,
       {A::kAll},
       {"archive old", "archive new", "archive fresh"},
       {u"old.txt"}},
      {"always", false, false, ReplaceRule::kReplaceAll, {}, {"archive old", "archive new", "archive fresh"}, {}},
      {"never", false, false, ReplaceRule::kNever, {}, {"disk old", "disk new", "archive fresh"}, {}},
      // update keeps what is as new or newer without asking; the older file is asked about
      {"update", false, true, ReplaceRule::kAsk, {}, {"archive old", "disk new", "archive fresh"}, {u"old.txt"}},
      // freshen: nothing new is created; only older files are replaced
      {"freshen", true, false, ReplaceRule::kReplaceAll, {}, {"archive old", "disk new", "<missing>"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString module = Prepare();
    ui_.answers = c.answers;
    ui_.asked.clear();
    ExtractionOptions request;
    request.replace.freshen = c.freshen;
    request.replace.update = c.update;
    request.replace.rule = c.rule;
    const int code = Extract(module, false, &request);
    EXPECT_FALSE(result_.ended);
    EXPECT_EQ(Contents(), c.contents);
    EXPECT_EQ(ui_.asked, c.asked);
    EXPECT_EQ(code, 0);
  }
}

TEST_F(ReplaceCases, CancelStopsTheRun) {
  const WideString module = Prepare();
  ui_.answers = {ReplaceAnswer::kCancel};
  Extract(module, false);
  EXPECT_EQ(Contents(), (std::vector<std::string>{"disk old", "disk new", "<missing>"}));
}

TEST_F(ReplaceCases, RenameAsksAgainWhileTheNewNameExists) {
  const WideString module = Prepare();
  ui_.answers = {ReplaceAnswer::kRenamed, ReplaceAnswer::kRenamed, ReplaceAnswer::kNo};
  ui_.rename_to = u"new.txt";  // exists too: asked again
  Extract(module, false);
  ASSERT_GE(ui_.asked.size(), 2u);
  EXPECT_EQ(ui_.asked[0], u"old.txt");
  EXPECT_EQ(ui_.asked[1], u"new.txt");
  // The second rename to the same existing name is asked again and then
  // refused, so nothing on disk changed for old.txt.
  EXPECT_EQ(ReadFileBytes(Out(u"old.txt")), "disk old");

  const WideString again = Prepare();
  ui_.answers = {ReplaceAnswer::kRenamed};
  ui_.rename_to = u"renamed.txt";
  ui_.asked.clear();
  Extract(again, false);
  EXPECT_EQ(ReadFileBytes(Out(u"renamed.txt")), "archive old");
  EXPECT_EQ(ReadFileBytes(Out(u"old.txt")), "disk old");
}

// Replacing a renamed target that exists makes way for that very file, not
// for the one first asked about: its read-only attribute is cleared.
TEST_F(ReplaceCases, ARenamedTargetThatExistsIsReplacedAsItStands) {
  const WideString module = Prepare();
  Put(Out(u"ro.txt"), "disk ro", kLongAgo);
  ASSERT_TRUE(SetAttributes(Out(u"ro.txt"), 1));
  ui_.answers = {ReplaceAnswer::kRenamed, ReplaceAnswer::kYes, ReplaceAnswer::kNo};
  ui_.rename_to = u"ro.txt";
  ui_.asked.clear();
  EXPECT_EQ(Extract(module, false), 0);
  EXPECT_EQ(ui_.asked, (std::vector<WideString>{u"old.txt", u"ro.txt", u"new.txt"}));
  EXPECT_EQ(ReadFileBytes(Out(u"ro.txt")), "archive old");
  EXPECT_EQ(ReadFileBytes(Out(u"old.txt")), "disk old");
  ClearAttributes(Out(u"ro.txt"));
}

// A bare new name keeps the entry's folder; a name with a folder part is
// taken as it is.
TEST_F(ReplaceCases, RenameKeepsTheEntrysFolder) {
  const WideString module = WriteModule(StoredZip({{"sub/old.txt", "archive sub old"}}));
  for (const WideString& typed : {WideString(u"new.txt"), WideString(u"other\\moved.txt")}) {
    SCOPED_TRACE(testing::PrintToString(typed));
    const WideString dest = JoinPath(root_, u"out");
    Remove(dest);
    ASSERT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
    ASSERT_TRUE(MakeFolderPath(Out(u"other\\x"), true));
    ASSERT_EQ(MakeFolder(Out(u"sub"), false, 0), kMakeFolderCreated);
    Put(Out(u"sub\\old.txt"), "disk sub old", kLongAgo);
    ui_.answers = {ReplaceAnswer::kRenamed};
    ui_.rename_to = typed;
    EXPECT_EQ(Extract(module, false), 0);
    EXPECT_EQ(ReadFileBytes(Out(u"sub\\old.txt")), "disk sub old");
    if (typed == u"new.txt") {
      EXPECT_EQ(ReadFileBytes(Out(u"sub\\new.txt")), "archive sub old");
      EXPECT_FALSE(PathExists(Out(u"new.txt")));
    } else {
      EXPECT_EQ(ReadFileBytes(Out(u"other\\moved.txt")), "archive sub old");
    }
  }
}

// A name that ends in a dot is a file of its own beside the name without
// it: neither the creation nor the look-up that freshen relies on takes
// one for the other.
TEST_F(ReplaceCases, ANameEndingInADotIsNotTheNameWithout) {
  const WideString module = WriteModule(StoredZip({{"x.", "archive x."}}));
  const struct {
    const char* label;
    bool freshen;
    ReplaceRule rule;
    int code;
    std::string dotted;  // what x. holds afterwards
  } cases[] = {
      {"freshen makes nothing new", true, ReplaceRule::kReplaceAll, ExitNoFiles, "<missing>"},
      {"never: nothing there to keep", false, ReplaceRule::kNever, 0, "archive x."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString dest = JoinPath(root_, u"out");
    Remove(dest);
    ASSERT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
    Put(Out(u"x"), "disk x", kLongAgo);
    ExtractionOptions request;
    request.replace.freshen = c.freshen;
    request.replace.rule = c.rule;
    EXPECT_EQ(Extract(module, false, &request), c.code);
    EXPECT_EQ(ReadFileBytes(Out(u"x.")), c.dotted);
    EXPECT_EQ(ReadFileBytes(Out(u"x")), "disk x");
  }
}

TEST_F(ReplaceCases, WhatStandsInTheWayIsOfTheOtherKind) {
  // A file where the folder entry d/ goes keeps its bytes and its time; a
  // hidden folder where the file f.txt goes stays a hidden folder, and the
  // file cannot be made.
  const WideString module = WriteModule(StoredZip({{"d/", ""}, {"f.txt", "archive f"}}));
  const WideString dest = JoinPath(root_, u"out");
  Remove(dest);
  ASSERT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
  Put(Out(u"d"), "disk d", kLongAgo);
  ASSERT_EQ(MakeFolder(Out(u"f.txt"), false, 0), kMakeFolderCreated);
  SetAttributes(Out(u"f.txt"), 0x12);
  const bool hidden = (GetAttributes(Out(u"f.txt")) & 0x2u) != 0;  // the host keeps no hidden flag
  ExtractionOptions request;
  request.replace.rule = ReplaceRule::kReplaceAll;
  EXPECT_EQ(Extract(module, false, &request), ExitCreateError);
  EXPECT_EQ(ReadFileBytes(Out(u"d")), "disk d");
  FindEntry found;
  ASSERT_TRUE(FindSingle(Out(u"d"), found));
  EXPECT_EQ(found.modified, kLongAgo);
  EXPECT_TRUE(IsFolderAttr(GetAttributes(Out(u"f.txt"))));
  if (hidden) {
    EXPECT_NE(GetAttributes(Out(u"f.txt")) & 0x2u, 0u);
  }
}

#ifndef _WIN32
// After "replace all" later files are replaced without a question; a link
// planted under such a name is removed, not written through. (Wine shows no
// links to files; the end-to-end tests cover links to folders there.)
TEST_F(ReplaceCases, ReplaceAllRemovesLinksInsteadOfFollowingThem) {
  const WideString module = WriteModule(StoredZip({{"a.txt", "archive a"}, {"b.txt", "archive b"}}));
  const WideString dest = JoinPath(root_, u"out");
  Remove(dest);
  ASSERT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
  const WideString outside = JoinPath(root_, u"outside.txt");
  Put(outside, "outside", kLongAgo);
  Put(Out(u"a.txt"), "disk a", kLongAgo);
  const auto host = [](const WideString& path) {
    const NarrowString bytes = WideToUtf8(path);
    std::string out(bytes.data(), bytes.size());
    for (char& c : out) c = c == '\\' ? '/' : c;
    return out;
  };
  ASSERT_EQ(symlink(host(outside).c_str(), host(Out(u"b.txt")).c_str()), 0);
  ui_.answers = {ReplaceAnswer::kAll};
  ui_.asked.clear();
  EXPECT_EQ(Extract(module, false), 0);
  EXPECT_EQ(ui_.asked, std::vector<WideString>{u"a.txt"});
  EXPECT_EQ(ReadFileBytes(Out(u"b.txt")), "archive b");
  EXPECT_FALSE(IsLinkAttr(GetAttributes(Out(u"b.txt"))));
  EXPECT_EQ(ReadFileBytes(outside), "outside");
}
#endif

// A run that ends inside a pre-allocated file at a missing volume (here
// the user stops it at the report) leaves nothing of it: neither the
// reserved zeros nor a half-written file.
TEST_F(ReplaceTest, RunEndingInsideAPreallocatedFileLeavesNothingOfIt) {
  std::string data(1200000, '\0');
  std::mt19937 rng(5);
  for (char& c : data) c = char(rng());
  const std::uint32_t crc = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
  const std::string name = "big.bin";
  const std::string fields = test::L16(10) + test::L16(0) + test::L16(0) + test::L16(0x6000) + test::L16(0x5A21) +
                             test::L32(crc) + test::L32(std::uint32_t(data.size())) +
                             test::L32(std::uint32_t(data.size())) + test::L16(unsigned(name.size())) + test::L16(0);
  const std::string local = "PK\x03\x04" + fields + name;
  const std::size_t in_first_volume = 500000;
  const std::string central = "PK\x01\x02" + test::L16(20) + fields + test::L16(0) + test::L16(0) + test::L16(0) +
                              test::L32(0x20) + test::L32(0) + name;
  // Three volumes: .z01 holds the start of the data, .z02 is missing, the
  // module holds the directory.
  const std::string end = "PK\x05\x06" + test::L16(2) + test::L16(2) + test::L16(1) + test::L16(1) +
                          test::L32(std::uint32_t(central.size())) + test::L32(0) + test::L16(0);
  const WideString module = WriteModule(central + end);
  {
    DiskFile volume;
    ASSERT_TRUE(volume.Create(JoinPath(root_, u"module.z01"), DF_WRITE));
    const std::string first = local + data.substr(0, in_first_volume - local.size());
    ASSERT_TRUE(volume.Write(first.data(), std::uint32_t(first.size())));
    ASSERT_TRUE(volume.Close());
  }
  ui_.exit_on_poll = true;
  EXPECT_EQ(Extract(module), ExitOpenError);  // the missing volume was reported first
  EXPECT_TRUE(result_.ended);
  ui_.exit_on_poll = false;
  EXPECT_EQ(ReadFileBytes(Out(u"big.bin")), "<missing>");
}

}  // namespace
}  // namespace zvx
