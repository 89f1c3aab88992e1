// The script in the archive comment. It is not parsed into a structure: the
// whole comment is read once per pass and each command acts only in its
// passes, writing into SfxSettings or asking the host.
#pragma once

#include "common/array.h"

#include "common/types.h"
#include "sfx/control/sfx_settings.h"

namespace zvx {

// The values are those of the run's pass numbers; the run performs them in
// the order 7, 0, 3, 1 during dialog initialisation and 5, 2, 6, 4 during
// the operation.
enum class ScriptPass : int {
  kContent = 0,     // title, text, destination, final message
  kTempFolder = 1,  // the TempMode folder and question
  kDelete = 2,      // deletions before extraction
  kLicense = 3,     // the agreement
  kSetup = 4,       // the Setup program
  kPresetup = 5,    // programs before extraction
  kShortcut = 6,    // shortcuts after extraction
  kEarly = 7,       // modes and flags that decide how the dialog looks
};

// Window state of a started program; the values are the system's show commands.
enum class ShowState : int { kHidden = 0, kNormal = 1, kMaximized = 3, kMinimized = 6 };

// Everything the interpreter needs from the dialog and the system.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  virtual void SetTitle(const WideString& title) = 0;
  // The destination box's text, and one more entry of its drop-down list.
  virtual void SetDestinationText(const WideString& path) = 0;
  virtual void AddDestinationChoice(const WideString& path) = 0;
  // The TempMode question (Yes and No, question icon, owned by the dialog); true for Yes.
  virtual bool AskYesNo(const WideString& question, const WideString& caption) = 0;
  virtual void EndDialog(int result) = 0;

  // "ProgramFilesDir" from the registry; empty when it cannot be read.
  virtual WideString ProgramsFolder() = 0;
  // The system's temporary path, as it gives it.
  virtual WideString TempPath() = 0;
  // Makes a new folder in one step, failing when anything of that name
  // exists already, so that nobody can slip one in between; user_only gives
  // it an access list for this user alone from its creation.
  enum class NewFolder { kMade, kExists, kFailed };
  virtual NewFolder MakeNewFolder(const WideString& path, bool user_only) = 0;
  // Removes a folder this run made and left empty.
  virtual void RemoveEmptyFolder(const WideString& path) = 0;
  // The destination remembered for path; false when there is none or it is empty.
  virtual bool LoadSavedDestination(const WideString& path, WideString& remembered) = 0;

  virtual void RunSetupCommand(const WideString& program, ShowState show, bool is_presetup) = 0;
  virtual void DeleteMatching(const WideString& mask) = 0;
  // At least two parameters: folder, target, then subfolder, description, name and icon when given.
  virtual void CreateShortcut(const Array<WideString>& parameters) = 0;
};

// Reads the whole comment once and performs every command that acts in pass.
void RunScriptPass(ScriptHost& host, const WideString& comment, ScriptPass pass, SfxSettings& settings,
                   SfxRunState& state);

// A value split into comma-separated parameters; quotes group and "" is a
// literal quote. A trailing comma adds no empty parameter.
Array<WideString> SplitParameters(const WideString& value);

// A SetupCode value: optional '-', then digits up to the first other
// character, kept as a signed 32-bit number (wrapping).
std::int32_t ParseSetupCode(const WideString& value);

}  // namespace zvx
