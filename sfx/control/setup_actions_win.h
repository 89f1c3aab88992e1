// Windows only: what the script's setup commands do on the system: start the
// Presetup and Setup programs, delete, make shortcuts, the TempMode folder
// and the SavePath value. None of them reports a failure.
#pragma once

#include "common/array.h"

#include "common/types.h"
#include "sfx/control/script.h"
#include "sfx/control/sfx_settings.h"

namespace zvx {

// Starts program (a program part of a Setup or Presetup line) in the
// current folder and, when the run needs its end or its exit code, waits for
// it with window (an HWND, may be null) hidden.
void RunSetupCommand(void* window, const SfxSettings& settings, SfxRunState& state, const WideString& program,
                     ShowState show, bool is_presetup);
// Deletes what value matches in the current folder; a file that will not
// go is renamed and left for the next restart.
// False, deleting nothing, for a value with a parent step.
bool DeleteMatching(const WideString& value);
// A shell link from the parameters of a Shortcut line (at least two).
void CreateShortcut(const Array<WideString>& parameters, const SfxSettings& settings, const SfxRunState& state);
// The TempMode folder, readable and writable by this process's user only.
// Makes folder only when nothing of that name exists; with user_only its
// access list names the current user alone from the start.
ScriptHost::NewFolder CreateFreshFolder(const WideString& folder, bool user_only);
// Removes the TempMode folder, but only one whose name starts with "ZvxSFX".
void RemoveTempFolder(const SfxSettings& settings, const SfxRunState& state);
// The SavePath value of HKCU\Software\Zorvex SFX named after path.
bool LoadSavedDestination(const WideString& path, WideString& remembered);
void StoreSavedDestination(const WideString& path, const WideString& chosen);

// SHGetFolderPathW for csidl, or "unknown_folder".
WideString ShellFolderOrUnknown(int csidl);

// A security descriptor whose access list grants the current user (from
// the process token) access, and nobody else anything. Null while invalid.
class UserOnlySecurity {
 public:
  UserOnlySecurity(std::uint32_t access, bool inherited, bool administrators_too = false);
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;
  ~UserOnlySecurity();
  // A SECURITY_ATTRIBUTES, or null when the list could not be made.
  void* attributes() { return valid_ ? attributes_ : nullptr; }

 private:
  bool valid_ = false;
  void* acl_ = nullptr;
  alignas(8) unsigned char descriptor_[64] = {};
  alignas(8) unsigned char attributes_[32] = {};
};

}  // namespace zvx
