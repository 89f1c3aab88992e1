// The batch file that deletes the uninstaller and its folder after the
// uninstaller has ended: it waits for the program (started with /wait), tries
// five times to delete it and remove its folder, warns (/warning) unless
// silent when the program file is still there, and removes itself.
#pragma once

#include "common/types.h"

namespace zvx {

// program: the uninstaller's path; folder: its folder, no trailing separator;
// batch: where the batch lies.
WideString SelfDeleteBatchText(const WideString& program, const WideString& folder, const WideString& batch,
                               bool silent);
// How text reaches the command interpreter, which reads a batch file in the
// console's (OEM) code page. Windows has the real one; tests bring their own.
class ConsoleText {
 public:
  virtual ~ConsoleText() = default;
  // The text in the console's code page, only when each character survives
  // the conversion exactly (no best fit: U+FF02 must not become a quote).
  virtual bool Encode(const WideString& text, NarrowString& out) = 0;
  // The path's short (8.3) form; empty when there is none.
  virtual WideString ShortForm(const WideString& path) = 0;
};

// The path as given or its short form, whichever the console's code page
// carries exactly; false when neither does.
bool BatchForm(const WideString& path, ConsoleText& console, WideString& form);

// The batch's bytes, each path as given or, when the code page cannot carry
// it, in its short form. False when a path fits neither way: then no batch
// may be written, since it would name something else.
bool SelfDeleteBatchBytes(const WideString& program, const WideString& folder, const WideString& batch, bool silent,
                          ConsoleText& console, NarrowString& out);

// The command line that runs the batch with the interpreter (the system's cmd.exe) and
// then removes the batch's own folder.
WideString SelfDeleteCommand(const WideString& interpreter, const WideString& batch, const WideString& batch_folder);

}  // namespace zvx
