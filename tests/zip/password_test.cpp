// Encrypted entries and the user interface: a password that does not fit is
// refused through the interface before the wrong-password message, and a
// cancelled prompt ends the run as the result says.
#include <gtest/gtest.h>

#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace zvx {
namespace test {
namespace {

// Like the start dialog: a stored password is given until it is refused,
// then the user is asked (answers in turn; none left is a cancel).
class PasswordUi : public RecordingUi {
 public:
  bool AskPassword(const WideString&, WideString& password) override {
    if (++asked > 5) return false;  // a password offered again and again ends here
    if (!stored.empty()) {
      password = stored;
      return true;
    }
    if (typed.empty()) return false;
    password = typed.front();
    typed.erase(typed.begin());
    return true;
  }
  void PasswordRefused() override {
    RecordingUi::PasswordRefused();
    stored.clear();
  }
  bool NoPasswordFailsEntry() const override { return nobody_there; }
  WideString stored;
  std::vector<WideString> typed;
  bool nobody_there = false;
  int asked = 0;
};

class PasswordTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ErrorHandler().SetOutput(&ui_);
  }
  int ExtractWith(PasswordUi& ui) {
    const WideString module = WriteModule(TraditionalZip("secret.txt", "the contents", "right"));
    const WideString dest = JoinPath(root_, u"out");
    Remove(dest);
    EXPECT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
    EXPECT_TRUE(ChangeDirectory(dest));
    ErrorHandler().SetOutput(&ui);
    ExtractionOptions options;
    options.name_masks.Add(u"*");
    options.archive_name = module;
    result_ = ExtractArchive(options, ui);
    ErrorHandler().SetOutput(&ui_);
    ChangeDirectory(start_);
    const int code = ErrorHandler().exit_code();
    ErrorHandler().Reset();
    return code;
  }
};

TEST_F(PasswordTest, WrongStoredPasswordIsRefusedThenTheUserIsAsked) {
  PasswordUi ui;
  ui.stored = u"wrong";
  ui.typed = {u"right"};
  EXPECT_EQ(ExtractWith(ui), ExitSuccess);
  EXPECT_EQ(ui.passwords_refused, 1);
  EXPECT_EQ(ui.asked, 2);
  EXPECT_EQ(ui.errors, std::vector<WideString>{u"Incorrect password for secret.txt"});
  EXPECT_EQ(ReadFileBytes(Out(u"secret.txt")), "the contents");
  EXPECT_FALSE(result_.password_cancelled);
  EXPECT_EQ(result_.files_made, 1u);
}

TEST_F(PasswordTest, CancelledPromptEndsTheRunAsAUserBreak) {
  PasswordUi ui;
  ui.typed = {u"wrong"};  // then cancelled
  EXPECT_EQ(ExtractWith(ui), ExitUserBreak);
  EXPECT_TRUE(result_.password_cancelled);
  EXPECT_TRUE(result_.cancelled);
  EXPECT_FALSE(result_.ended);  // it went through the directory
  EXPECT_EQ(result_.exit_code, ExitUserBreak);
  EXPECT_EQ(result_.files_made, 0u);
  // The wrong password's box, and no "nothing to extract" after the cancel.
  EXPECT_EQ(ui.errors, std::vector<WideString>{u"Incorrect password for secret.txt"});
  EXPECT_EQ(ReadFileBytes(Out(u"secret.txt")), "<missing>");
}

TEST_F(PasswordTest, WithNobodyThereAMissingPasswordFailsOnlyItsEntry) {
  PasswordUi ui;
  ui.nobody_there = true;
  EXPECT_EQ(ExtractWith(ui), ExitDataError);
  EXPECT_FALSE(result_.password_cancelled);
  EXPECT_FALSE(result_.cancelled);
  // The failed entry makes the run's status a data error, which names the archive.
  EXPECT_EQ(ui.errors, (std::vector<WideString>{u"Incorrect password for secret.txt", u"The archive is corrupt"}));
}

}  // namespace
}  // namespace test
}  // namespace zvx
