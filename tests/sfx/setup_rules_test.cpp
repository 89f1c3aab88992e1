// How Setup lines and Shortcut targets split, the SavePath value name, the
// drive-root stop of a wildcard Delete, the name for a delete at restart and
// which temporary folders may be removed.
#include "sfx/control/setup_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace zvx {
namespace {

// Each case shows how SplitSetupCommand splits: an unquoted file ends at the first space; a
// closing quote ends a quoted file and keeps the rest, leading space and all (" /q"); with no
// closing quote, the split falls at the first space.
TEST(SetupCommand, Splits) {
  const struct {
    const char16_t* part;
    const char16_t* file;
    const char16_t* parameters;
  } cases[] = {
      {u"setup.exe", u"setup.exe", u""},
      {u"setup.exe /q /norestart", u"setup.exe", u"/q /norestart"},
      {u"\"C:\\My Files\\setup.exe\" /q", u"C:\\My Files\\setup.exe", u" /q"},
      {u"\"C:\\My Files\\setup.exe\"", u"C:\\My Files\\setup.exe", u""},
      {u"\"C:\\No end quote\\setup.exe", u"C:\\No", u"end quote\\setup.exe"},
      {u"a\"b c\"d e", u"a\"b c", u"d e"},             // a quote inside pairs too
      {u"dir/setup.exe /x", u"dir/setup.exe", u"/x"},  // '/' never splits
      {u"setup.exe/q", u"setup.exe/q", u""},
      {u" lead", u"", u"lead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.part)));
    WideString file, parameters;
    SplitSetupCommand(c.part, file, parameters);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(parameters, c.parameters);
  }
}

// The file and folder names the ShortcutTarget lambdas treat as present on disk.
const std::set<WideString> kFiles = {u"app.exe", u"my app.exe", u"bin\\tool.exe"};
const std::set<WideString> kFolders = {u"my app"};
// Starts empty and is read by the lambda on each call, so the first rename gets index 0 and
// reassigning it changes what later calls see.
std::set<WideString> taken;

TEST(ShortcutTarget, Splits) {
  // exists accepts files and folders but is_file accepts files only, so "my app" exists yet is
  // never taken as the program.
  auto exists = [](const WideString& n) { return kFiles.count(n) > 0 || kFolders.count(n) > 0; };
  auto is_file = [](const WideString& n) { return kFiles.count(n) > 0; };
  const struct {
    const char16_t* target;
    const char16_t* program;
    const char16_t* arguments;
  } cases[] = {
      {u"app.exe", u"app.exe", u""},
      {u"app.exe -x  y", u"app.exe", u"-x  y"},
      {u"app.exe   -x", u"app.exe", u"-x"},
      {u"app.exe/q", u"app.exe", u"/q"},
      {u"my app.exe --go", u"my app.exe", u"--go"},  // the longest prefix that is a file
      {u"my app /x", u"my app /x", u""},             // a folder is no program
      {u"\"C:\\P F\\a.exe\" -v", u"C:\\P F\\a.exe", u"-v"},
      {u"\"C:\\open quote -v", u"\"C:\\open quote -v", u""},
      {u"nothing here ", u"nothing here", u""},
  };
  // Unlike the setup split, '/' may end the program, runs of spaces before the arguments are
  // dropped, and a trailing space is trimmed.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.target)));
    WideString program, arguments;
    SplitShortcutTarget(c.target, exists, is_file, program, arguments);
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(arguments, c.arguments);
  }
}

TEST(SetupRules, SavePathNameRootAndRename) {
  // Each ':', '\' and '/' becomes '%', so "C:\Apps" gives "C", '%', '%', then "Apps".
  EXPECT_EQ(SavedDestinationValueName(u"C:\\Apps"), u"C%%Apps");
  EXPECT_EQ(SavedDestinationValueName(u"\\\\srv/share\\x"), u"%%srv%share%x");
  // Both drive and UNC share roots count, with or without a trailing separator.
  for (const char16_t* root : {u"C:\\", u"C:", u"\\\\srv\\share\\", u"\\\\srv\\share"}) {
    EXPECT_TRUE(IsDriveRootFolder(root)) << testing::PrintToString(WideString(root));
  }
  for (const char16_t* folder : {u"C:\\a", u"C:\\Apps\\x", u"\\\\srv\\share\\d"}) {
    EXPECT_FALSE(IsDriveRootFolder(folder)) << testing::PrintToString(WideString(folder));
  }
  // Only the last component is checked: it must start with "ZvxSFX" in any case, with nothing else
  // before it.
  for (const char16_t* own : {u"C:\\Temp\\ZvxSFX0", u"C:\\Temp\\zvxsfx12\\", u"ZvxSFX"}) {
    EXPECT_TRUE(IsOwnTempFolder(own)) << testing::PrintToString(WideString(own));
  }
  for (const char16_t* other :
       {u"", u"C:\\", u"C:\\Temp", u"C:\\ZvxSFX0\\Other", u"C:\\Temp\\ZvxSF", u"C:\\Temp\\xZvxSFX1"}) {
    EXPECT_FALSE(IsOwnTempFolder(other)) << testing::PrintToString(WideString(other));
  }
  auto exists = [](const WideString& n) { return taken.count(n) > 0; };
  EXPECT_EQ(RenameForDeletion(u"f.dll", exists), u"f.dll.0.tmp");
  taken = {u"f.dll.0.tmp", u"f.dll.1.tmp"};
  EXPECT_EQ(RenameForDeletion(u"f.dll", exists), u"f.dll.2.tmp");
  // A check that reports every name taken ends at index 999 instead of looping forever.
  EXPECT_EQ(RenameForDeletion(u"f.dll", [](const WideString&) { return true; }), u"f.dll.999.tmp");
}

TEST(SetupRules, ParentSteps) {
  const struct {
    const char16_t* path;
    bool parent;
  } cases[] = {
      {u"..", true},           {u"..\\*", true},        {u"sub\\..\\..\\x", true}, {u"a/../b", true},
      {u"...\\x", true},      {u"x\\.. ", true},       {u"x\\. .", true},         {u"*.tmp", false},
      {u".\\a.txt", false},   {u"..a\\b", false},      {u"a..", false},            {u"a\\..b\\c..d", false},
      {u"", false},            {u".", false},           {u"Zvx Group", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasParentStep(c.path), c.parent) << testing::PrintToString(WideString(c.path));
  }
}

}  // namespace
}  // namespace zvx
