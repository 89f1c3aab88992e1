// A scratch folder, a module file and a recording user interface for tests
// that drive the extraction engine directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/localized_string.h"
#include "common/paths.h"
#include "common/platform.h"
#include "sfx/zip/engine_messages.h"
#include "sfx/zip/unzip.h"

namespace zvx {
namespace test {

// Records what the engine shows and reports; the message lines and the
// wrong-password box's text land in errors.
class RecordingUi : public ExtractionUi, public MessageOutput {
 public:
  void OutputMessage(const ErrorMessage& message) override {
    if (message.code == kMsgWrongPasswordBox) {
      errors.push_back(WrongPasswordText(message));
      return;
    }
    for (const WideString& line : MessageLines(message)) errors.push_back(line);
  }
  // Like the start dialog when the user cancels at a missing volume.
  void PollUserBreak() override {
    if (exit_on_poll) ErrorHandler().Exit(ExitUserBreak);
  }
  void ShowArchiveName(const WideString& path) override { archive_names.push_back(path); }
  bool ShowCurrentFile(const WideString& name, bool) override {
    shown.push_back(name);
    if (cancel_at_file >= 0 && shown.size() > std::size_t(cancel_at_file)) cancelled = true;
    return !cancelled;
  }
  void ShowProgress(std::int64_t done, std::int64_t total) override {
    progress.push_back({done, total});
    if (cancel_at_progress) cancelled = true;
  }
  void PumpOneMessage() override {}
  ReplaceAnswer AskReplace(WideString& name, std::uint64_t, TimeValue) override {
    asked.push_back(name);
    if (answers.empty()) return ReplaceAnswer::kYes;
    const ReplaceAnswer answer = answers.front();
    answers.erase(answers.begin());
    if (answer == ReplaceAnswer::kRenamed) name = rename_to;
    return answer;
  }
  bool AskPassword(const WideString&, WideString& typed) override {
    if (prompt_answer.empty()) return false;
    typed = prompt_answer;
    return true;
  }
  void PasswordRefused() override {
    ++passwords_refused;
    prompt_answer.clear();  // a refused answer is not typed again
  }
  bool CancelRequested() const override { return cancelled; }
  std::vector<WideString> errors, shown, asked;
  std::vector<WideString> archive_names;  // every file named as the one being read
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;  // (done, total) in call order
  int cancel_at_file = -1;                                      // the user cancels when this many files have been shown
  bool cancelled = false;
  bool cancel_at_progress = false;  // the user cancels when the bar first moves
  std::vector<ReplaceAnswer> answers;  // given in turn; replace when none is left
  WideString rename_to;
  WideString prompt_answer;  // typed at the password prompt; none: the prompt is cancelled
  bool exit_on_poll = false;
  int passwords_refused = 0;
};

inline std::string ReadFileBytes(const WideString& name) {
  DiskFile f;
  if (!f.Open(name)) return "<missing>";
  std::string out;
  char buffer[4096];
  for (std::int32_t n; (n = f.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
  return out;
}

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetHostOwnStringTable(&kEngineStringTable);
    ResetLocalizedStringCache();
    ASSERT_TRUE(CurrentDirectory(start_));
    root_ = JoinPath(start_, u"engine_scratch");
    Remove(root_);
    ASSERT_EQ(MakeFolder(root_, false, 0), kMakeFolderCreated);
    ErrorHandler().Reset();
    ErrorHandler().SetOutput(&ui_);
  }
  void TearDown() override {
    ChangeDirectory(start_);
    Remove(root_);
    ErrorHandler().SetOutput(nullptr);
    ErrorHandler().Reset();
  }
  static void Remove(const WideString& dir) {
    DirScanner scan(JoinPath(dir, u"*"));
    FindEntry e;
    while (scan.Next(e)) {
      if (e.is_folder) {
        Remove(e.name);
      } else {
        RemoveFile(e.name);
      }
    }
    RemoveFolder(dir);
  }
  WideString WriteModule(const std::string& bytes) {
    const WideString name = JoinPath(root_, u"module.exe");
    DiskFile f;
    EXPECT_TRUE(f.Create(name, DF_WRITE));
    EXPECT_TRUE(f.Write(bytes.data(), std::uint32_t(bytes.size())));
    EXPECT_TRUE(f.Close());
    return name;
  }
  // Extracts into a fresh folder; returns the exit code the error reporter
  // recorded (the run's), and keeps what the extraction returned in result_.
  int Extract(const WideString& module, bool fresh = true, const ExtractionOptions* request = nullptr) {
    const WideString dest = JoinPath(root_, u"out");
    if (fresh) {
      Remove(dest);
      EXPECT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
    }
    EXPECT_TRUE(ChangeDirectory(dest));
    ExtractionOptions options;
    if (request != nullptr) options.replace = request->replace;
    options.name_masks.Add(u"*");
    options.archive_name = module;
    ui_.errors.clear();
    ui_.shown.clear();
    result_ = ExtractArchive(options, ui_);
    ChangeDirectory(start_);
    const int code = ErrorHandler().exit_code();
    ErrorHandler().Reset();
    return code;
  }
  WideString Out(const WideString& name) const { return JoinPath(JoinPath(root_, u"out"), name); }

  WideString start_, root_;
  ExtractionResult result_;  // what the last Extract returned
  RecordingUi ui_;
};

}  // namespace test
}  // namespace zvx
