// The self-extractor's message output: every message code becomes lines of
// the start dialog's log (or a message box), with texts from the string table
// so that a language file can replace them.
#pragma once

#include <vector>

#include "common/error_reporter.h"

namespace zvx {

// What the message output needs from the start dialog.
class SfxMessageUi {
 public:
  virtual ~SfxMessageUi() = default;
  // One log line in error style (ignored once the user has cancelled).
  virtual void ReportErrorText(const WideString& text) = 0;
  virtual void CountError() = 0;
  // Empties the stored password, so the next request asks the user.
  virtual void ClearStoredPassword() = 0;
  // An error message box owned by the start dialog, no extra style flags.
  virtual void ShowErrorBox(const WideString& text, const WideString& caption) = 0;
  // The write-retry box (retry and cancel, exclamation icon); true = retry.
  virtual bool AskRetryBox(const WideString& text, const WideString& caption) = 0;
  virtual void PollUserBreak() = 0;
};

// A name or path as part of a text: in a right-to-left language it is
// embedded left to right (U+202A ... U+202C), so that its separators, dots
// and blanks stay where they are; otherwise unchanged.
WideString LeftToRightName(const WideString& name);

// The log lines of a message; empty texts produce no line. Codes 2 and 136
// act instead of producing lines and give none here.
std::vector<WideString> MessageLines(const ErrorMessage& message);

class SfxMessageOutput : public MessageOutput {
 public:
  explicit SfxMessageOutput(SfxMessageUi& ui) : ui_(ui) {}
  void OutputMessage(const ErrorMessage& message) override;
  void PollUserBreak() override { ui_.PollUserBreak(); }
  bool AskRetryWrite(const WideString& name, const WideString& system_text) override;

 private:
  SfxMessageUi& ui_;
};

}  // namespace zvx
