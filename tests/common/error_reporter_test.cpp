/*
 * Tests the error reporter: SetExitCode's priority between exit codes, the message code and exit
 * code each report gives, which reports end the run and the ending/TakeEnding handshake, how
 * texts, numbers and system error lines reach the output, the two questions, and the silent mode
 * that shows nothing. RecordingOutput is attached with SetOutput and captures what the reporter
 * hands to its output, so each test compares message codes, poll counts and question arguments.
 */
#include "common/error_reporter.h"

#include <gtest/gtest.h>

#include "common/platform.h"

namespace zvx {
namespace {

// Records what the reporter hands to the program's output.
class RecordingOutput : public MessageOutput {
 public:
  // Every message is kept in order; Codes reduces them to their codes for comparison.
  void OutputMessage(const ErrorMessage& message) override { messages.push_back(message); }
  void PollUserBreak() override { ++polls; }
  // Always answers yes, so the reporter's own false from AskRetryWrite can only mean that it did
  // not ask.
  bool AskRetryWrite(const WideString& name, const WideString& system_text) override {
    asked_name = name;
    asked_system_text = system_text;
    return true;
  }
  std::vector<std::uint32_t> Codes() const {
    std::vector<std::uint32_t> codes;
    for (const auto& m : messages) codes.push_back(m.code);
    return codes;
  }
  std::vector<ErrorMessage> messages;
  int polls = 0;
  WideString asked_name, asked_system_text;
};

// From the cases: a warning never replaces an error, fatal never replaces another error, a user
// break does not replace a data error, and otherwise a later code replaces an earlier one.
// report_count counts each SetExitCode call, even one that does not change the code.
TEST(ExitCodePriority, Table) {
  const struct {
    std::vector<ZVX_EXIT> sequence;
    ZVX_EXIT result;
  } cases[] = {
      {{}, ExitSuccess},
      {{ExitCreateError, ExitWarning}, ExitCreateError},  // a warning after a create error
      {{ExitWarning, ExitCreateError}, ExitCreateError},
      {{ExitReadError, ExitFatal}, ExitReadError},  // fatal never replaces other errors
      {{ExitWarning, ExitFatal}, ExitFatal},
      {{ExitDataError, ExitUserBreak}, ExitDataError},  // a cancel after a checksum error
      {{ExitUserBreak}, ExitUserBreak},
      {{ExitUserBreak, ExitWarning}, ExitUserBreak},
      {{ExitCreateError, ExitReadError}, ExitReadError},  // later errors replace earlier ones
      {{ExitFatal, ExitOpenError}, ExitOpenError},
  };
  for (const auto& c : cases) {
    ErrorReporter reporter;
    for (ZVX_EXIT code : c.sequence) reporter.SetExitCode(code);
    EXPECT_EQ(reporter.exit_code(), c.result);
    EXPECT_EQ(reporter.report_count(), c.sequence.size());
  }
}

TEST(Reports, InteractiveCodesMessagesAndEnds) {
  const struct {
    const char* name;
    void (*report)(ErrorReporter&);
    std::uint32_t message;
    ZVX_EXIT code;
    bool ends_run;
  } cases[] = {
      {"open", [](ErrorReporter& r) { r.OpenError(u"arc", u"f"); }, kMsgCannotOpen, ExitOpenError, false},
      {"create", [](ErrorReporter& r) { r.CreateError(u"arc", u"f"); }, kMsgCannotCreate, ExitCreateError, false},
      {"close", [](ErrorReporter& r) { r.CloseError(u"f"); }, kMsgCloseError, ExitFatal, false},
      {"seek", [](ErrorReporter& r) { r.SeekError(u"f"); }, kMsgSeekError, ExitFatal, true},
      {"read", [](ErrorReporter& r) { r.ReadError(u"arc", u"f"); }, kMsgReadError, ExitReadError, true},
      {"write", [](ErrorReporter& r) { r.WriteError(u"arc", u"f"); }, kMsgWriteError, ExitWriteError, true},
      {"memory", [](ErrorReporter& r) { r.MemoryError(); }, kMsgOutOfMemory, ExitMemory, false},
      {"corrupt", [](ErrorReporter& r) { r.ArchiveCorrupt(u"arc"); }, kMsgArchiveCorrupt, ExitDataError, false},
      {"method", [](ErrorReporter& r) { r.UnknownMethod(u"arc", u"f"); }, kMsgUnknownMethod, ExitFatal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorReporter reporter(ErrorReporter::Mode::kInteractive);
    RecordingOutput output;
    reporter.SetOutput(&output);
    // With no last error no system text lines follow, which is why each report gives exactly one
    // message.
    platform::SetLastError(0);  // no system text line
    c.report(reporter);
    EXPECT_EQ(reporter.ending(), c.ends_run);
    ZVX_EXIT code = ExitSuccess;
    // TakeEnding returns whether the run was ending and fills the code only then.
    EXPECT_EQ(reporter.TakeEnding(code), c.ends_run);
    if (c.ends_run) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(reporter.exit_code(), c.code);
    ASSERT_EQ(output.Codes(), std::vector<std::uint32_t>{c.message});
    // Only the open error asks the output to poll for a user break.
    EXPECT_EQ(output.polls, c.message == kMsgCannotOpen ? 1 : 0);
  }
}

// After an end nothing more is shown, asked or recorded until the code that
// runs the run takes it; then the reporter works again.
TEST(Reports, NothingMoreAfterAnEndUntilItIsTaken) {
  const struct {
    const char* name;
    void (*run)(ErrorReporter&);
    ZVX_EXIT code;
    std::vector<std::uint32_t> messages;
  } cases[] = {
      {"runs to its end", [](ErrorReporter& r) { r.ArchiveCorrupt(u"arc"); }, ExitDataError, {kMsgArchiveCorrupt}},
      {"ended by a write error",
       [](ErrorReporter& r) { r.WriteError(u"arc", u"f"); },
       ExitWriteError,
       {kMsgWriteError}},
      // The end's 2 does not replace the create error already recorded.
      {"fatal after a create error",
       [](ErrorReporter& r) {
         r.CreateError(u"arc", u"f");
         r.Exit(ExitFatal);
       },
       ExitCreateError,
       {kMsgCannotCreate}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorReporter reporter(ErrorReporter::Mode::kInteractive);
    RecordingOutput output;
    reporter.SetOutput(&output);
    platform::SetLastError(0);
    c.run(reporter);
    const bool ended = reporter.ending();
    // Only the archive error leaves the run going; a write error or Exit both end it.
    EXPECT_EQ(ended, c.code != ExitDataError);
    // Work that goes on before the end is taken shows, asks and records nothing.
    reporter.ReportMessage(kMsgText, {u"after"});
    reporter.OpenError(u"arc", u"g");
    reporter.SetExitCode(ExitNoFiles);
    // Once ended, the reporter answers false without asking the output, which would have said yes.
    EXPECT_EQ(reporter.AskRetryWrite(u"f"), !ended);
    std::vector<std::uint32_t> expected = c.messages;
    if (!ended) expected.insert(expected.end(), {kMsgText, kMsgCannotOpen});
    EXPECT_EQ(output.Codes(), expected);
    // Without an end, ExitNoFiles comes last and replaces the data error.
    EXPECT_EQ(reporter.exit_code(), ended ? c.code : ExitNoFiles);
    ZVX_EXIT code = ExitSuccess;
    EXPECT_EQ(reporter.TakeEnding(code), ended);
    // After TakeEnding the reporter is no longer ending and shows messages again.
    EXPECT_FALSE(reporter.ending());
    reporter.ReportMessage(kMsgText, {u"taken"});
    EXPECT_EQ(output.Codes().back(), kMsgText);
  }
}

TEST(Reports, ArgumentsFollowTheConvention) {
  ErrorReporter reporter;
  RecordingOutput output;
  reporter.SetOutput(&output);
  platform::SetLastError(0);
  reporter.CreateError(u"archive.exe", u"dir\\file.txt");
  ASSERT_EQ(output.messages.size(), 1u);
  EXPECT_EQ(output.messages[0].Text(0), u"archive.exe");
  EXPECT_EQ(output.messages[0].Text(1), u"dir\\file.txt");
  // A text that was not given reads as empty.
  EXPECT_EQ(output.messages[0].Text(5), u"");

  reporter.ReportMessage(99, {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"}, {42});
  ASSERT_EQ(output.messages.size(), 2u);
  // Ten texts were given; only the first kMaxTexts are kept.
  EXPECT_EQ(output.messages[1].texts.size(), ErrorMessage::kMaxTexts);  // further texts dropped
  EXPECT_EQ(output.messages[1].Number(0), 42u);
  // A number that was not given reads as 0.
  EXPECT_EQ(output.messages[1].Number(3), 0u);
}

TEST(Reports, SystemErrorFollowsTheMessage) {
  ErrorReporter reporter;
  RecordingOutput output;
  reporter.SetOutput(&output);
  WideString description;
  // The reporter splits the last error's description with SplitSystemErrorText and sends each line
  // as a kMsgText after the main message.
  ASSERT_TRUE(platform::SystemErrorText(2, description));  // "file not found" on both platforms
  platform::SetLastError(2);
  reporter.OpenError(u"arc", u"missing.txt");
  ASSERT_GE(output.messages.size(), 2u);
  EXPECT_EQ(output.messages[0].code, kMsgCannotOpen);
  const auto lines = SplitSystemErrorText(description);
  ASSERT_EQ(output.messages.size(), 1 + lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(output.messages[1 + i].code, kMsgText);
    EXPECT_EQ(output.messages[1 + i].Text(0), lines[i]);
  }
}

#ifndef _WIN32
// The host gives the same texts Windows gives for these codes, a generic "System error N." for one
// it does not know, and false for 0.
TEST(Reports, HostDescribesWindowsErrorCodesAsWindowsDoes) {
  const struct {
    std::uint32_t code;
    const char16_t* text;
  } cases[] = {
      {2, u"The system cannot find the file specified."},
      {5, u"Access is denied."},
      {112, u"There is not enough space on the disk."},
      {183, u"Cannot create a file when that file already exists."},
      {1234, u"System error 1234."},  // one the host has no text for
  };
  for (const auto& c : cases) {
    WideString text;
    ASSERT_TRUE(platform::SystemErrorText(c.code, text)) << c.code;
    EXPECT_EQ(text, c.text) << c.code;
  }
  WideString text;
  EXPECT_FALSE(platform::SystemErrorText(0, text));
}
#endif

// Text is split at CR and LF, and empty lines are dropped.
TEST(Reports, SplitSystemErrorText) {
  EXPECT_EQ(SplitSystemErrorText(u"First line.\r\n\r\nSecond line.\r\n"),
            (Array<WideString>{u"First line.", u"Second line."}));
  EXPECT_EQ(SplitSystemErrorText(u"\n\r"), Array<WideString>{});
  EXPECT_EQ(SplitSystemErrorText(u"one"), Array<WideString>{u"one"});
}

TEST(Reports, QuestionsAnswer) {
  ErrorReporter reporter;
  RecordingOutput output;
  reporter.SetOutput(&output);
  // RecordingOutput has no read question, and the answer is kIgnore, which records ExitReadError.
  EXPECT_EQ(reporter.AskRetryRead(u"f"), RetryAnswer::kIgnore);
  EXPECT_EQ(reporter.exit_code(), ExitReadError);  // an ignored read error leaves 12
  platform::SetLastError(5);
  EXPECT_TRUE(reporter.AskRetryWrite(u"out.bin"));
  EXPECT_EQ(output.asked_name, u"out.bin");
  WideString description;
  ASSERT_TRUE(platform::SystemErrorText(5, description));
  // The description of the current error, without its line end.
  while (!description.empty() && (description.back() == u'\n' || description.back() == u'\r')) description.pop_back();
  ASSERT_FALSE(description.empty());
  EXPECT_EQ(output.asked_system_text, description);
  EXPECT_EQ(platform::LastError(), 5u);  // restored after the question
}

TEST(ConfiguratorReporter, RecordsFewCodesShowsNothingNeverEnds) {
  ErrorReporter reporter(ErrorReporter::Mode::kSilent);
  RecordingOutput output;
  reporter.SetOutput(&output);
  platform::SetLastError(2);
  // None of these reports may throw in silent mode.
  EXPECT_NO_THROW({
    reporter.OpenError(u"a", u"b");
    reporter.SeekError(u"b");
    reporter.ReadError(u"a", u"b");
    reporter.WriteError(u"a", u"b");
    reporter.ArchiveCorrupt(u"a");
    reporter.UnknownMethod(u"a", u"b");
    reporter.General(u"text %s", u"x");
    reporter.Exit(ExitFatal);
  });
  EXPECT_TRUE(output.messages.empty());
  EXPECT_EQ(output.polls, 0);
  // Open, seek, read, write, archive and method errors and General record nothing here.
  EXPECT_EQ(reporter.exit_code(), ExitFatal);  // only Exit's own code was recorded
  reporter.CreateError(u"a", u"b");
  EXPECT_EQ(reporter.exit_code(), ExitCreateError);
  reporter.MemoryError();
  EXPECT_EQ(reporter.exit_code(), ExitMemory);
  reporter.CloseError(u"b");
  EXPECT_EQ(reporter.exit_code(), ExitMemory);  // fatal does not replace 8
  EXPECT_EQ(reporter.AskRetryRead(u"b"), RetryAnswer::kIgnore);
  EXPECT_EQ(reporter.exit_code(), ExitReadError);
  // In silent mode a write is never retried, and no message is shown.
  EXPECT_FALSE(reporter.AskRetryWrite(u"b"));
  EXPECT_TRUE(output.messages.empty());
}

}  // namespace
}  // namespace zvx
