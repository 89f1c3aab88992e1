// What the configurator asks of Windows: its own folder, whether it runs on
// Windows 11 (which switches the context-menu design), the shell's special
// folders, the archiver's data and temporary folders, help topics, and
// opening one of the archiver's files with the shell.
//
// HelpTopicPath and IsWindows11For are portable; everything else is Windows only.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace zvx {

// The folder of the running program, without a trailing backslash.
WideString ProgramFolder();

// Cached for the process.
bool IsWindows11();
// The product name of the running system from WMI (Win32_OperatingSystem
// "Name"); false when any step fails. Needs COM initialised.
bool QueryProductName(WideString& name);
using ProductNameQuery = bool (*)(WideString& name);
// The Windows 11 decision on given facts; product_name is asked only for a
// Windows 10 version number with a Windows 11 build, and a failed query
// counts as Windows 11.
bool IsWindows11For(std::uint32_t major, std::uint32_t build, ProductNameQuery product_name);

// SHGetFolderPathW of a CSIDL; "unknown_folder" and false when it fails.
bool SpecialFolder(int csidl, WideString& path);
// The user's application-data folder with "Zorvex" added; true when that
// folder exists.
bool AppDataFolder(WideString& path);
// Where the archiver keeps its per-user data: the "AppData" path of
// HKCU\Software\Zorvex\Paths when it exists, else the "Zorvex" application-data
// folder when it exists, else the program's folder.
WideString DataFolder();

// Shows a page of "zorvex.chm" beside the program ("NAME" or "NAME#anchor";
// empty: the contents). Help that cannot be shown is not reported.
void ShowHelpTopic(const WideString& topic);
// The path HtmlHelpW is given for a topic of help_file.
WideString HelpTopicPath(const WideString& help_file, const WideString& topic);

// Opens the file name beside the program with the shell's "open" verb.
bool OpenWithShell(const WideString& name);

}  // namespace zvx
