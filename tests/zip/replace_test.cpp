// Existing files: the replace question and the freshen, update and replace
// modes.
#include <gtest/gtest.h>

#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace zvx {
namespace {

using test::ReadFileBytes;
using test::StoredZip;
using ReplaceTest = test::EngineTest;

constexpr TimeValue kLongAgo = 120000000000000000ULL * 100;  // 1981
constexpr TimeValue kFarAhead = 160000000000000000ULL * 100;  // 2108

class ReplaceCases : public ReplaceTest {
 protected:
  // out/ holds old.txt (older than the entry), new.txt (newer) and nothing
  // for fresh.txt; the archive holds all three.
  WideString Prepare() {
    const WideString module = WriteModule(StoredZip({{"old.txt", "archive old"},
                                                     {"new.txt", "archive new"},
                                                     {"fresh.txt", "archive fresh"}}));
    const WideString dest = JoinPath(root_, u"out");
    Remove(dest);
    EXPECT_EQ(MakeFolder(dest, false, 0), MakeFolderCreated);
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
  const struct {
    const char* label;
    bool freshen, update;
    int replace_mode;
    std::vector<int> answers;
    std::vector<std::string> contents;
    std::vector<WideString> asked;
  } cases[] = {
      {"ask, replace", false, false, 0, {}, {"archive old", "archive new", "archive fresh"}, {u"old.txt", u"new.txt"}},
      {"ask, keep both", false, false, 0, {ReplaceNo, ReplaceNo}, {"disk old", "disk new", "archive fresh"},
       {u"old.txt", u"new.txt"}},
      {"skip all", false, false, 0, {ReplaceNone}, {"disk old", "disk new", "archive fresh"}, {u"old.txt"}},
      {"replace all", false, false, 0, {ReplaceAll}, {"archive old", "archive new", "archive fresh"}, {u"old.txt"}},
      {"always", false, false, 1, {}, {"archive old", "archive new", "archive fresh"}, {}},
      {"never", false, false, 2, {}, {"disk old", "disk new", "archive fresh"}, {}},
      // update keeps what is as new or newer without asking; the older file is asked about
      {"update", false, true, 0, {}, {"archive old", "disk new", "archive fresh"}, {u"old.txt"}},
      // freshen: nothing new is created; only older files are replaced
      {"freshen", true, false, 1, {}, {"archive old", "disk new", "<missing>"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString module = Prepare();
    ui_.answers = c.answers;
    ui_.asked.clear();
    ExtractionOptions request;
    request.freshen = c.freshen;
    request.update = c.update;
    request.replace_mode = c.replace_mode;
    const int code = Extract(module, false, &request);
    EXPECT_EQ(Contents(), c.contents);
    EXPECT_EQ(ui_.asked, c.asked);
    EXPECT_EQ(code, 0);
  }
}

TEST_F(ReplaceCases, CancelStopsTheRun) {
  const WideString module = Prepare();
  ui_.answers = {ReplaceCancel};
  Extract(module, false);
  EXPECT_EQ(Contents(), (std::vector<std::string>{"disk old", "disk new", "<missing>"}));
}

TEST_F(ReplaceCases, RenameAsksAgainWhileTheNewNameExists) {
  const WideString module = Prepare();
  ui_.answers = {ReplaceRenamed, ReplaceRenamed, ReplaceNo};
  ui_.rename_to = u"new.txt";  // exists too: asked again
  Extract(module, false);
  ASSERT_GE(ui_.asked.size(), 2u);
  EXPECT_EQ(ui_.asked[0], u"old.txt");
  EXPECT_EQ(ui_.asked[1], u"new.txt");
  // The second rename to the same existing name is asked again and then
  // refused, so nothing on disk changed for old.txt.
  EXPECT_EQ(ReadFileBytes(Out(u"old.txt")), "disk old");

  const WideString again = Prepare();
  ui_.answers = {ReplaceRenamed};
  ui_.rename_to = u"renamed.txt";
  ui_.asked.clear();
  Extract(again, false);
  EXPECT_EQ(ReadFileBytes(Out(u"renamed.txt")), "archive old");
  EXPECT_EQ(ReadFileBytes(Out(u"old.txt")), "disk old");
}

}  // namespace
}  // namespace zvx
