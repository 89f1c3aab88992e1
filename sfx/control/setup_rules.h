// The setup actions' rules that need no system: how a Setup line splits into
// the file and its parameters, a Shortcut target into program and arguments,
// the SavePath value name, and when a Delete wildcard must stop.
#pragma once

#include "common/types.h"

namespace zvx {

// A question about a name on the system (exists, is a file).
using NameTest = bool (*)(const WideString& name);

// A program part as the Setup and Presetup lines give it. A leading quote
// is dropped and pairs with the next quote, which counts as a blank; the first
// blank ends the file and the parameters are the rest after it. A '/' never
// splits: "dir/setup.exe" and "setup.exe/q" stay whole, the system decides.
void SplitSetupCommand(const WideString& program_part, WideString& file, WideString& parameters);

// A Shortcut target: a quoted program ends at its closing quote; a target
// that names an existing file is all program; otherwise the longest prefix
// before a blank or '/' that is_file accepts. Trailing blanks of the program go.
void SplitShortcutTarget(const WideString& target, NameTest exists, NameTest is_file, WideString& program,
                         WideString& arguments);

// A component that may lead to a parent folder: "..", and the forms with
// more dots or blanks that the system trims to it ("...", ".. "). Delete values and Shortcut subfolders
// with one are refused, so that neither reaches outside its folder.
bool HasParentStep(const WideString& path);

// The registry value name for a Path: ':', '\' and '/' become '%'.
WideString SavedDestinationValueName(const WideString& path);

// The current folder is a drive's root ("C:\", "\\server\share\"), where a
// wildcard Delete must not remove folders.
bool IsDriveRootFolder(const WideString& folder);

// A TempMode folder this module made: the last component starts with
// "ZvxSFX" (any case). Only such a folder is ever removed with its contents.
bool IsOwnTempFolder(const WideString& folder);

// The name a file that cannot be deleted is moved to: name + "." + n + ".tmp"
// for the smallest n in 0..999 that exists() refuses, 999 when all are taken.
WideString RenameForDeletion(const WideString& name, NameTest exists);

}  // namespace zvx
