/*
 * Keeps one process-wide reporter that ranks the run's exit codes, builds numbered messages, and
 * passes them to the program's MessageOutput. It can also mark the run as ending. In silent mode
 * nothing is shown or asked, and the specific error calls differ in whether they still record a
 * code. After Exit marks the run as ending, nothing is shown or asked and the exit code stays
 * fixed until TakeEnding.
 */
#include "common/error_reporter.h"

#include "common/platform.h"

namespace zvx {

// An index out of range gets a shared static empty string, so the returned reference stays valid.
const WideString& ErrorMessage::Text(std::size_t n) const {
  static const WideString empty;
  return n < texts.size() ? texts[n] : empty;
}

// Example: a warning then a fatal error leaves fatal, and a fatal error then a warning also leaves
// fatal. An open error replaces anything. Every call made while the run is not ending is counted.
void ErrorReporter::SetExitCode(ZVX_EXIT code) {
  if (ending_) return;
  switch (code) {
    case ExitWarning:
    case ExitUserBreak:
      if (exit_code_ == ExitSuccess) exit_code_ = code;
      break;
    case ExitFatal:
      if (exit_code_ == ExitSuccess || exit_code_ == ExitWarning) exit_code_ = code;
      break;
    default:
      exit_code_ = code;
      break;
  }
  ++report_count_;
}

// In silent mode this only records the code, and the run never ends.
void ErrorReporter::Exit(ZVX_EXIT code) {
  SetExitCode(code);
  if (!interactive()) return;
  ending_ = true;
  ending_code_ = code;
}

void ErrorReporter::Output(const ErrorMessage& message) {
  if (interactive() && output_ != nullptr) output_->OutputMessage(message);
}

void ErrorReporter::ReportMessage(std::uint32_t code, std::initializer_list<WideString> texts,
                                  std::initializer_list<std::uint64_t> numbers) {
  // Nothing is built in silent mode or while the run is ending.
  if (!interactive()) return;
  ErrorMessage message;
  message.code = code;
  for (const WideString& text : texts) {
    if (message.texts.size() == ErrorMessage::kMaxTexts) break;  // further ones are dropped
    message.texts.push_back(text);
  }
  message.numbers.assign(numbers.begin(), numbers.end());
  Output(message);
}

Array<WideString> SplitSystemErrorText(const WideString& text) {
  Array<WideString> lines;
  WideString line;
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Code 0 means no error, and a code the system cannot describe shows nothing. Each line of the
// description becomes its own kMsgText message.
void ErrorReporter::ReportSystemError(std::uint32_t code) {
  if (code == 0) return;
  WideString text;
  if (!platform::SystemErrorText(code, text)) return;
  for (const WideString& line : SplitSystemErrorText(text)) ReportMessage(kMsgText, {line});
}

void ErrorReporter::ReportSystemError() { ReportSystemError(platform::LastError()); }

void ErrorReporter::ReportWithSystemError(std::uint32_t code, std::initializer_list<WideString> texts) {
  // Looking up and showing the message may change the last error: take it first.
  const std::uint32_t system_code = platform::LastError();
  ReportMessage(code, texts);
  ReportSystemError(system_code);
}

// In silent mode an open error records no code, unlike a create or close error. Afterwards the
// output gets a chance to poll for a break.
void ErrorReporter::OpenError(const WideString& context, const WideString& name) {
  if (!interactive()) return;
  ReportWithSystemError(kMsgCannotOpen, {context, name});
  SetExitCode(ExitOpenError);
  if (output_ != nullptr) output_->PollUserBreak();
}

// The code is recorded in both modes; only the message needs interactive mode.
void ErrorReporter::CreateError(const WideString& context, const WideString& name) {
  if (interactive()) ReportWithSystemError(kMsgCannotCreate, {context, name});
  SetExitCode(ExitCreateError);
}

void ErrorReporter::CloseError(const WideString& name) {
  if (interactive()) ReportWithSystemError(kMsgCloseError, {WideString(), name});
  SetExitCode(ExitFatal);
}

// Seek, read and write errors end the run in interactive mode and do nothing at all in silent
// mode.
void ErrorReporter::SeekError(const WideString& name) {
  if (!interactive()) return;
  ReportWithSystemError(kMsgSeekError, {WideString(), name});
  Exit(ExitFatal);
}

void ErrorReporter::ReadError(const WideString& context, const WideString& name) {
  if (!interactive()) return;
  ReportWithSystemError(kMsgReadError, {context, name});
  Exit(ExitReadError);
}

void ErrorReporter::WriteError(const WideString& context, const WideString& name) {
  if (!interactive()) return;
  ReportWithSystemError(kMsgWriteError, {context, name});
  Exit(ExitWriteError);
}

// The memory error code is set in both modes.
void ErrorReporter::MemoryError() {
  ReportMessage(kMsgOutOfMemory);
  SetExitCode(ExitMemory);
}

void ErrorReporter::ArchiveCorrupt(const WideString& name) {
  if (!interactive()) return;
  ReportMessage(kMsgArchiveCorrupt, {name});
  SetExitCode(ExitDataError);
}

void ErrorReporter::UnknownMethod(const WideString& context, const WideString& name) {
  if (!interactive()) return;
  ReportMessage(kMsgUnknownMethod, {context, name});
  SetExitCode(ExitFatal);
}

void ErrorReporter::GeneralText(const WideString& text) {
  if (!interactive()) return;
  ReportWithSystemError(kMsgGeneral, {text});
}

// Records a read error and answers ignore to every failed read, so DiskFile::Read ends the data
// there instead of retrying.
RetryAnswer ErrorReporter::AskRetryRead(const WideString&) {
  SetExitCode(ExitReadError);
  return RetryAnswer::kIgnore;
}

// Returns false outside interactive mode or without an output. Otherwise it shows the system text,
// asks with that text minus its trailing line breaks, then restores the last error so that a
// following WriteError reports the same one.
bool ErrorReporter::AskRetryWrite(const WideString& name) {
  if (!interactive() || output_ == nullptr) return false;
  const std::uint32_t system_code = platform::LastError();
  ReportSystemError(system_code);
  WideString system_text;
  if (system_code != 0) platform::SystemErrorText(system_code, system_text);
  while (!system_text.empty() && (system_text.back() == u'\r' || system_text.back() == u'\n')) system_text.pop_back();
  const bool retry = output_->AskRetryWrite(name, system_text);
  platform::SetLastError(system_code);
  return retry;
}

namespace {
// Starts in interactive mode until InitErrorHandler sets another mode.
ErrorReporter g_error_handler;
}

ErrorReporter& ErrorHandler() { return g_error_handler; }

void InitErrorHandler(ErrorReporter::Mode mode) { g_error_handler.set_mode(mode); }

}  // namespace zvx
