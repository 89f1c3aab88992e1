// The process-wide error handler: the run's exit code with its priorities,
// numbered messages, the system's description of the last error, and the end
// of a run (self-extractor only): an error that ends the run is recorded,
// and the code running the run sees it and returns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include "common/array.h"

#include "common/strings.h"
#include "common/types.h"

namespace zvx {

// Message codes. The program's message output decides what each one shows.
enum MessageCode : std::uint32_t {
  kMsgText = 0,  // the first text argument itself
  kMsgGeneral = 1,
  kMsgCountError = 2,
  kMsgCrcFailed = 3,
  kMsgEncryptedCrcFailed = 4,
  kMsgPackedCrcFailed = 5,
  kMsgWrongFilePassword = 6,
  kMsgOutOfMemory = 7,
  kMsgCannotOpen = 8,
  kMsgCannotCreate = 9,
  kMsgCloseError = 10,
  kMsgSeekError = 11,
  kMsgReadError = 12,
  kMsgWriteError = 13,
  kMsgCopyError = 18,
  kMsgCannotMakeFolder = 20,
  kMsgSymlinkError = 21,
  kMsgHardlinkError = 22,
  kMsgLinkTargetFirst = 23,
  kMsgNeedAdmin = 24,
  kMsgArchiveCorrupt = 25,
  kMsgHeaderCorrupt = 26,
  kMsgMainHeaderCorrupt = 27,
  kMsgFileHeaderCorrupt = 28,
  kMsgUnknownMethod = 33,
  kMsgUnknownEncryption = 34,
  kMsgDictionaryMemory = 42,
  kMsgUnexpectedEnd = 57,
  kMsgBadArchive = 59,
  kMsgCommentCorrupt = 60,
  kMsgNoFiles = 70,
  kMsgVolumeAbsent = 71,
  kMsgWrongPasswordBox = 136,
};

// A numbered message with its arguments. By convention the first text is the
// archive or context name and the second the file name.
struct ErrorMessage {
  static constexpr std::size_t kMaxTexts = 8;
  std::uint32_t code = 0;
  Array<WideString> texts;  // at most kMaxTexts
  Array<std::uint64_t> numbers;

  // The n-th text argument (0-based), empty when not given.
  const WideString& Text(std::size_t n) const;
  std::uint64_t Number(std::size_t n) const { return n < numbers.size() ? numbers[n] : 0; }
};

// Where the reporter's messages and questions go; implemented by a program.
class MessageOutput {
 public:
  virtual ~MessageOutput() = default;
  virtual void OutputMessage(const ErrorMessage& message) = 0;
  // Called after an open error, so that a cancel can end the run.
  virtual void PollUserBreak() {}
  // The write-retry question; system_text is the current error's description
  // (may be empty). True means retry.
  virtual bool AskRetryWrite(const WideString& name, const WideString& system_text) {
    (void)name;
    (void)system_text;
    return false;
  }
};

enum class RetryAnswer { kRetry, kIgnore, kQuit };

class ErrorReporter {
 public:
  enum class Mode {
    kInteractive,  // self-extractor: shows messages, ends the run on fatal errors
    kSilent,       // configurator: records a few codes, shows nothing, never ends the run
  };

  explicit ErrorReporter(Mode mode = Mode::kInteractive) : mode_(mode) {}
  void set_mode(Mode mode) { mode_ = mode; }
  // Back to the state of a new run (tests run many "runs" in one process).
  void Reset() {
    exit_code_ = ExitSuccess;
    report_count_ = 0;
    ending_ = false;
  }
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;

  void SetOutput(MessageOutput* output) { output_ = output; }
  Mode mode() const { return mode_; }
  ZVX_EXIT exit_code() const { return exit_code_; }
  std::uint32_t report_count() const { return report_count_; }

  // Records a code by priority: a warning or a user break only over success,
  // a fatal error only over success or a warning, anything else always.
  void SetExitCode(ZVX_EXIT code);
  // SetExitCode, then, in interactive mode, marks the run as ending with this
  // code: until the code that runs the run takes the end (TakeEnding), the
  // reporter shows, asks and records nothing more, and the work under way
  // stops at its next look at ending().
  void Exit(ZVX_EXIT code);
  bool ending() const { return ending_; }
  // True, with the code given to Exit, when the run was ended; the reporter
  // then works normally again.
  bool TakeEnding(ZVX_EXIT& code) {
    if (!ending_) return false;
    ending_ = false;
    code = ending_code_;
    return true;
  }

  void ReportMessage(std::uint32_t code, std::initializer_list<WideString> texts = {},
                     std::initializer_list<std::uint64_t> numbers = {});
  // The system's description of the current last error, one message per line.
  void ReportSystemError();
  // A message, then the system's text for the error that was current before it.
  void ReportWithSystemError(std::uint32_t code, std::initializer_list<WideString> texts);

  void OpenError(const WideString& context, const WideString& name);
  void CreateError(const WideString& context, const WideString& name);
  void CloseError(const WideString& name);
  void SeekError(const WideString& name);
  void ReadError(const WideString& context, const WideString& name);
  void WriteError(const WideString& context, const WideString& name);
  void MemoryError();
  void ArchiveCorrupt(const WideString& name);
  void UnknownMethod(const WideString& context, const WideString& name);
  // Message 1 with a formatted text; the exit code is unchanged.
  template <typename... Args>
  void General(const char16_t* format, const Args&... args) {
    GeneralText(FormatText(format, args...));
  }
  void GeneralText(const WideString& text);

  RetryAnswer AskRetryRead(const WideString& name);
  bool AskRetryWrite(const WideString& name);

 private:
  // Showing and asking: in interactive mode, while the run is not ending.
  bool interactive() const { return mode_ == Mode::kInteractive && !ending_; }
  void Output(const ErrorMessage& message);
  void ReportSystemError(std::uint32_t code);

  Mode mode_;
  ZVX_EXIT exit_code_ = ExitSuccess;
  std::uint32_t report_count_ = 0;
  bool ending_ = false;
  ZVX_EXIT ending_code_ = ExitSuccess;
  MessageOutput* output_ = nullptr;
};

// Splits a system error description into its non-empty lines.
Array<WideString> SplitSystemErrorText(const WideString& text);

// The program's one reporter; each program chooses its mode at start-up.
ErrorReporter& ErrorHandler();
void InitErrorHandler(ErrorReporter::Mode mode);

}  // namespace zvx
