// Path names: taking them apart and putting them together, making archived
// names safe below a destination, and the extended-length "\\?\" form used
// for a second attempt after a plain file-system call failed.
#pragma once

#include <cstddef>

#include "common/types.h"

namespace zvx {

constexpr std::size_t kNoExtension = static_cast<std::size_t>(-1);

inline bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsDriveForm(const WideString& path);
bool IsFullPath(const WideString& path);
// Index after the last separator; 2 for a drive form without one; else 0.
std::size_t NameStart(const WideString& path);
// Index of the last dot at or after the name start, or kNoExtension.
std::size_t ExtensionStart(const WideString& path);

WideString NameOf(const WideString& path);
const char16_t* NameOf(const char16_t* path);
WideString FolderOf(const WideString& path);
WideString WithoutExtension(const WideString& path);
// The text from the extension's dot, or null.
const char16_t* ExtensionOf(const char16_t* path);
void RemoveExtension(WideString& path);
void SetExtension(WideString& path, const WideString& ext);
bool ExtensionIs(const WideString& path, const WideString& ext);
// Cuts the name and the separator before it; C:\ and a lone backslash stay.
void RemoveName(WideString& path);
void SetName(WideString& path, const WideString& name);
void AddSeparator(WideString& path);
WideString JoinPath(const WideString& folder, const WideString& name);
WideString PathRoot(const WideString& path);
WideString ToBackslashes(const WideString& path);
bool HasWildcards(const WideString& path);
// Characters a file name may not hold become underscores (a drive colon stays).
void MakeNameValid(WideString& name);
// Index of the first unit of an archived name that may be created below the
// destination: drive and server prefixes, leading separators and dot runs,
// and everything up to the last ".." component are dropped.
std::size_t SafeRelativeStart(const WideString& name);
WideString SafeRelativeName(const WideString& name);
// False for an empty name and for one whose last component is "." or "..":
// such a name names a folder that already exists and may not be touched.
bool IsUsableName(const WideString& name);
// Puts an underscore before every component the system would take for a
// device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension),
// so that the data lands in a file. True when something changed.
bool MakeDeviceNamesSafe(WideString& name);
// True when a plain call would act on another name: a component ends in a
// dot or a space. Such names are used only in the extended form.
bool NeedsExtendedForm(const WideString& name);
// ToExtendedPath with slashes turned into backslashes; false for a name that
// is in the extended form already.
bool ExtendedFormOf(const WideString& name, WideString& out);

// The extended-length form; relative paths are resolved against the current
// directory (or against current_directory in the second form).
bool ToExtendedPath(const WideString& src, WideString& out);
bool ToExtendedPath(const WideString& src, WideString& out, const WideString& current_directory);
// The system's full path; after a failure the extended form is tried; if both
// fail the path comes back unchanged.
WideString FullPathName(const WideString& path);

bool CurrentDirectory(WideString& out);
bool ChangeDirectory(const WideString& path);
WideString ModulePath();
WideString ModuleSibling(const WideString& name);
void FoldPrecomposed(WideString& text);

}  // namespace zvx
