// Everything the extraction asks of its user interface. The start dialog
// implements it for the self-extractor; zipextract implements it on a console.
// Messages go through the error reporter, not through this interface.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace zvx {

// Answers of AskReplace (the values are the replace dialog's results).
enum class ReplaceAnswer : int {
  kYes = 0,
  kNo = 1,
  kAll = 2,
  kNone = 3,
  kRenamed = 4,
  kCancel = 6,
};

class ExtractionUi {
 public:
  virtual ~ExtractionUi() = default;
  // A log line "Extracting from <file name>" when an archive file is begun.
  virtual void ShowArchiveName(const WideString& path) = 0;
  // The entry being extracted or skipped; false stops the extraction.
  virtual bool ShowCurrentFile(const WideString& name, bool skipping) = 0;
  virtual void ShowProgress(std::int64_t done, std::int64_t total) = 0;
  virtual void PumpOneMessage() = 0;
  // An existing file: replace, skip, all, none, renamed (name holds the new
  // name) or cancel.
  virtual ReplaceAnswer AskReplace(WideString& name, std::uint64_t size, TimeValue modified) = 0;
  // The password for an encrypted entry; false when the user cancels.
  virtual bool AskPassword(const WideString& entry_name, WideString& password) = 0;
  // The password AskPassword gave did not fit its entry: it is not to be
  // given again without asking (reported just before the wrong-password message).
  virtual void PasswordRefused() {}
  // True when nobody is there to give a password: a refused AskPassword then
  // fails only its entry, as a wrong password would, and the run goes on.
  virtual bool NoPasswordFailsEntry() const { return false; }
  // Set once the user has cancelled the run.
  virtual bool CancelRequested() const = 0;
  // Lets the user end the run (through the error reporter's exit).
  virtual void PollUserBreak() = 0;
};

}  // namespace zvx
