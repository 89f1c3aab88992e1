#include "sfx/control/message_table.h"

#include <gtest/gtest.h>

#include "common/localized_string.h"
#include "common/platform.h"
#include "sfx/control/string_ids.h"

namespace zvx {
namespace {

class FakeUi : public SfxMessageUi {
 public:
  void ReportErrorText(const WideString& text) override { log.push_back(text); }
  void ShowErrorBox(const WideString& text, const WideString& caption) override {
    box_text = text;
    box_caption = caption;
  }
  bool AskRetryBox(const WideString& text, const WideString& caption) override {
    box_text = text;
    box_caption = caption;
    return retry;
  }
  void PollUserBreak() override { ++polls; }

  Array<WideString> log;
  int polls = 0;
  WideString box_text, box_caption;
  bool retry = false;
};

class MessageTableTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetHostOwnStringTable(&kSfxStringTable);
    SetTranslationSource(nullptr);
    ResetLocalizedStringCache();
    reporter.SetOutput(&output);
    platform::SetLastError(0);
  }
  void TearDown() override {
    SetTranslationSource(nullptr);
    ResetLocalizedStringCache();
  }
  FakeUi ui;
  SfxMessageOutput output{ui};
  ErrorReporter reporter{ErrorReporter::Mode::kInteractive};
};

ErrorMessage Message(std::uint32_t code, Array<WideString> texts, Array<std::uint64_t> numbers = {}) {
  ErrorMessage m;
  m.code = code;
  m.texts = std::move(texts);
  m.numbers = std::move(numbers);
  return m;
}

TEST_F(MessageTableTest, LinesOfEveryCode) {
  const Array<WideString> args = {u"arc.exe", u"dir\\f.txt", u"third"};
  const struct {
    std::uint32_t code;
    Array<WideString> lines;
  } cases[] = {
      {0, {u"arc.exe"}},
      {1, {u"arc.exe"}},
      {2, {}},
      {3, {u"Checksum error in dir\\f.txt"}},
      {4, {u"Checksum error in the encrypted file dir\\f.txt. Corrupt file or wrong password."}},
      {5, {u"Packed data checksum error in dir\\f.txt"}},
      {6, {u"Incorrect password for dir\\f.txt"}},
      {7, {u"Not enough memory"}},
      {8, {u"Cannot open dir\\f.txt"}},
      {9, {u"Cannot create dir\\f.txt"}},
      {10, {u"File close error"}},
      {11, {}},
      {12, {u"Read error in the file dir\\f.txt"}},
      {13, {u"Write error in the file dir\\f.txt"}},
      {18, {u"Cannot copy dir\\f.txt to third."}},
      {20, {u"Cannot create folder dir\\f.txt"}},
      {21, {u"Cannot create symbolic link dir\\f.txt"}},
      {22, {u"Cannot create hard link arc.exe"}},
      {23, {u"You need to unpack the link target first"}},
      {24, {u"You may need to run this self-extracting archive as administrator"}},
      {25, {u"The archive is corrupt"}},
      {26, {u"Corrupt header is found"}},
      {27, {u"Main archive header is corrupt"}},
      {28, {u"The file \"dir\\f.txt\" header is corrupt"}},
      {29, {}},
      {30, {}},
      {31, {}},
      {33, {u"Unknown method in dir\\f.txt"}},
      {34, {u"Unknown encryption method in dir\\f.txt: third"}},
      {57, {u"Unexpected end of archive"}},
      {59, {u"The archive is either in unknown format or damaged"}},
      {60, {u"The archive comment is corrupt"}},
      {61, {}},
      {70, {}},
      {71, {u"The required volume is absent"}},
      {120, {}},
      {999, {}},  // unknown codes are ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageLines(Message(c.code, args)), c.lines) << "code " << c.code;
  }
}

TEST_F(MessageTableTest, SpecialLines) {
  EXPECT_EQ(MessageLines(Message(42, {}, {4})),
            (Array<WideString>{u"Not enough memory to unpack the archive with 4 GB compression dictionary.",
                                     u"64-bit self-extracting module is necessary."}));
  // The method text is cut to 255 units before the third argument is added.
  const WideString long_name(400, u'n');
  const auto lines = MessageLines(Message(34, {u"", long_name, u"AES-512"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 255u + 2 + 7);
  EXPECT_EQ(lines[0].substr(255), u": AES-512");
  // The text itself is a format: a percent sign in a name must not be read as one.
  EXPECT_EQ(MessageLines(Message(0, {u"100% %s done"})), Array<WideString>{u"100% %s done"});
  EXPECT_EQ(MessageLines(Message(0, {u""})), Array<WideString>{});
  // Missing arguments format as nothing.
  EXPECT_EQ(MessageLines(Message(8, {})), Array<WideString>{u"Cannot open "});
}

TEST_F(MessageTableTest, ReporterToLog) {
  reporter.CloseError(u"f.txt");  // no system error code: one line only
  EXPECT_EQ(ui.log, Array<WideString>{u"File close error"});
  // Code 2 only counted an error once; it makes no line and the output does nothing.
  reporter.ReportMessage(kMsgCountError);
  EXPECT_EQ(ui.log.size(), 1u);
  EXPECT_TRUE(ui.box_text.empty());
  reporter.OpenError(u"arc", u"x");
  EXPECT_EQ(ui.polls, 1);
}

TEST_F(MessageTableTest, LanguageFileTextReplacesTheTable) {
  SetTranslationSource([](std::uint32_t id, WideString& out) {
    if (id != IDS_CANNOTOPEN) return false;
    out = u"Kann %s nicht \u00f6ffnen\n";
    return true;
  });
  EXPECT_EQ(MessageLines(Message(8, {u"a", u"b"})), Array<WideString>{u"Kann b nicht \u00f6ffnen\r\n"});
  // A translation of a code the module lacks is shown.
  SetTranslationSource([](std::uint32_t id, WideString& out) {
    if (id != 1110) return false;
    out = u"Only from a language file";
    return true;
  });
  EXPECT_EQ(MessageLines(Message(120, {})), Array<WideString>{u"Only from a language file"});
}

// The box only shows: the engine itself tells its user interface that the
// password did not fit (see the engine's password tests).
TEST_F(MessageTableTest, WrongPasswordBox) {
  reporter.ReportMessage(kMsgWrongPasswordBox, {u"arc", u"secret.doc"});
  EXPECT_EQ(ui.box_text, u"Incorrect password for secret.doc");
  EXPECT_EQ(ui.box_caption, u"Error");
  EXPECT_TRUE(ui.log.empty());
  reporter.ReportMessage(kMsgWrongPasswordBox, {u"arc"});
  EXPECT_EQ(ui.box_text, u"The specified password is incorrect.");
}

// The memory report is the run's last word: the process ends after it, so it
// shows in a box as well as in the log; other errors only log.
TEST_F(MessageTableTest, MemoryReportAlsoShowsInABox) {
  reporter.ReportMessage(kMsgCannotOpen, {u"arc", u"a.txt"});
  EXPECT_TRUE(ui.box_text.empty());
  reporter.MemoryError();
  ASSERT_EQ(ui.log.size(), 2u);
  EXPECT_EQ(ui.box_text, ui.log.back());
  EXPECT_FALSE(ui.box_text.empty());
  EXPECT_EQ(ui.box_caption, u"Error");
}

TEST_F(MessageTableTest, WriteRetryQuestion) {
  ui.retry = true;
  platform::SetLastError(0);
  EXPECT_TRUE(reporter.AskRetryWrite(u"big.iso"));
  EXPECT_EQ(ui.box_text, u"Write error in the file big.iso");
  EXPECT_EQ(ui.box_caption, u"Error");
  ui.retry = false;
  WideString description;
  ASSERT_TRUE(platform::SystemErrorText(28, description));  // disk full (ENOSPC on the host)
  platform::SetLastError(28);
  EXPECT_FALSE(reporter.AskRetryWrite(u"big.iso"));
  EXPECT_EQ(ui.box_text.rfind(u"Write error in the file big.iso\n", 0), 0u);
  EXPECT_GT(ui.box_text.size(), std::u16string(u"Write error in the file big.iso\n").size());
  EXPECT_FALSE(ui.log.empty());  // the system text was reported to the log too
}

}  // namespace
}  // namespace zvx
