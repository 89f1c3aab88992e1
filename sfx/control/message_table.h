// The self-extractor's message output: every message code becomes lines of
// the start dialog's log (or a message box), with the engine's texts from
// the string table so that a language file can replace them.
#pragma once

#include "common/error_reporter.h"
#include "sfx/zip/engine_messages.h"

namespace zvx {

// What the message output needs from the start dialog.
class SfxMessageUi {
 public:
  virtual ~SfxMessageUi() = default;
  // One log line in error style (ignored once the user has cancelled).
  virtual void ReportErrorText(const WideString& text) = 0;
  // An error message box owned by the start dialog, no extra style flags.
  virtual void ShowErrorBox(const WideString& text, const WideString& caption) = 0;
  // The write-retry box (retry and cancel, exclamation icon); true = retry.
  virtual bool AskRetryBox(const WideString& text, const WideString& caption) = 0;
  virtual void PollUserBreak() = 0;
};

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
