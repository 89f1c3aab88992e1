/*
 * Checks the path helpers against literal inputs: splitting a path into folder, name and
 * extension, editing extensions and names, joining paths and finding roots, turning names taken
 * from elsewhere into safe relative names, escaping device names and building the extended "\\?\"
 * form. The last test asks the running system for the current directory and the module path. No
 * test depends on another's results.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

namespace zvx {
namespace {

// Backslash, slash and a drive colon all end the folder part, so in "a\\b/c" the name starts at 4.
// ExtensionStart searches only inside the name, so the dot in the folder "dir.d" is no extension.
TEST(PathParts, NameAndExtensionStarts) {
  EXPECT_EQ(NameStart(u"C:x"), 2u);
  EXPECT_EQ(NameStart(u"x"), 0u);
  EXPECT_EQ(NameStart(u"dir/x"), 4u);
  EXPECT_EQ(NameStart(u"a\\b/c"), 4u);
  EXPECT_EQ(ExtensionStart(u"dir.d\\x"), kNoExtension);
  // Only the last dot counts: in "dir\\x.tar.gz" that is index 9, so the extension is ".gz".
  EXPECT_EQ(ExtensionStart(u"dir\\x.tar.gz"), 9u);
  EXPECT_EQ(NameOf(WideString(u"C:\\dir\\file.txt")), u"file.txt");
  EXPECT_EQ(WideString(NameOf(u"C:file")), u"file");
  EXPECT_EQ(FolderOf(u"C:\\dir\\file.txt"), u"C:\\dir\\");
  EXPECT_EQ(WithoutExtension(u"d.x\\f.txt"), u"d.x\\f");
  EXPECT_EQ(WithoutExtension(u"d.x\\f"), u"d.x\\f");
  EXPECT_EQ(WideString(ExtensionOf(u"a\\b.TXT")), u".TXT");
  EXPECT_EQ(ExtensionOf(u"a.b\\c"), nullptr);
}

// SetExtension adds a dot when the name has none and replaces an existing extension. ExtensionIs
// ignores case, and an empty extension matches a name without one.
TEST(PathParts, ExtensionEdits) {
  WideString p = u"dir.d\\name";
  SetExtension(p, u"exe");
  EXPECT_EQ(p, u"dir.d\\name.exe");
  SetExtension(p, u"zip");
  EXPECT_EQ(p, u"dir.d\\name.zip");
  EXPECT_TRUE(ExtensionIs(p, u"ZIP"));
  EXPECT_FALSE(ExtensionIs(p, u"zi"));
  EXPECT_TRUE(ExtensionIs(u"noext", u""));
  EXPECT_FALSE(ExtensionIs(u"noext", u"txt"));
  RemoveExtension(p);
  EXPECT_EQ(p, u"dir.d\\name");
}

// A root separator stays, as in "C:\\x" giving "C:\\", but a separator between folder and name
// goes. A bare drive prefix stays.
TEST(PathParts, RemoveAndSetName) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"C:\\x", u"C:\\"},
      {u"\\x", u"\\"},
      {u"C:\\dir\\x", u"C:\\dir"},
      {u"dir\\x", u"dir"},
      {u"x", u""},
      {u"C:x", u"C:"},
      {u"\\\\srv\\share\\f", u"\\\\srv\\share"},
  };
  for (const auto& c : cases) {
    WideString p = c.in;
    RemoveName(p);
    EXPECT_EQ(p, c.out) << "from " << testing::PrintToString(WideString(c.in));
  }
  WideString p = u"C:\\dir\\old.txt";
  SetName(p, u"new.bin");
  EXPECT_EQ(p, u"C:\\dir\\new.bin");
}

// A backslash is added unless the first part is empty, already ends in a backslash, or is a bare
// drive, which makes a drive-relative path.
TEST(PathParts, JoinRootAndSeparators) {
  EXPECT_EQ(JoinPath(u"C:", u"x"), u"C:x");
  EXPECT_EQ(JoinPath(u"C:\\", u"x"), u"C:\\x");
  EXPECT_EQ(JoinPath(u"dir/", u"x"), u"dir/\\x");  // a trailing slash still gets a backslash
  EXPECT_EQ(JoinPath(u"", u"x"), u"x");
  EXPECT_EQ(JoinPath(u"C:\\dir", u"x"), u"C:\\dir\\x");

  // A drive root always gets a backslash, even for "d:rel". A UNC root needs both server and
  // share, and keeps a trailing backslash only when the path had one.
  EXPECT_EQ(PathRoot(u"C:\\dir\\x"), u"C:\\");
  EXPECT_EQ(PathRoot(u"d:rel"), u"d:\\");
  EXPECT_EQ(PathRoot(u"\\\\srv\\share\\dir\\x"), u"\\\\srv\\share\\");
  EXPECT_EQ(PathRoot(u"\\\\srv\\share"), u"\\\\srv\\share");
  EXPECT_EQ(PathRoot(u"\\\\srv"), u"");
  EXPECT_EQ(PathRoot(u"rel\\x"), u"");

  EXPECT_EQ(ToBackslashes(u"a/b\\c/"), u"a\\b\\c\\");
  // A full path is a letter, a colon and either separator, or two leading backslashes. "1:" is no
  // drive.
  EXPECT_TRUE(IsFullPath(u"C:\\x"));
  EXPECT_TRUE(IsFullPath(u"C:/x"));
  EXPECT_TRUE(IsFullPath(u"\\\\s\\x"));
  EXPECT_FALSE(IsFullPath(u"//s/x"));  // slashes do not make a UNC path
  EXPECT_FALSE(IsFullPath(u"C:x"));
  EXPECT_FALSE(IsFullPath(u"C:"));
  EXPECT_FALSE(IsFullPath(u"1:\\x"));
}

// The question mark in the "\\\\?\\" prefix is not a wildcard.
TEST(PathParts, Wildcards) {
  EXPECT_FALSE(HasWildcards(u"\\\\?\\C:\\x"));
  EXPECT_TRUE(HasWildcards(u"\\\\?\\C:\\*"));
  EXPECT_TRUE(HasWildcards(u"dir\\?.txt"));
  EXPECT_FALSE(HasWildcards(u"plain"));
}

// Forbidden characters and control codes become underscores. Here ':', the six symbols and the two
// control codes give "_" plus 8 more. Colons at index 0 and 1 stay as a possible drive prefix.
TEST(NameRules, MakeNameValid) {
  WideString name = WideString(u"C:a:b?*<>|\"") + char16_t(0x01) + char16_t(0x1F) + u" ok";
  MakeNameValid(name);
  EXPECT_EQ(name, u"C:a_b" + WideString(8, u'_') + u" ok");
  WideString early = u":x";
  MakeNameValid(early);
  EXPECT_EQ(early, u":x");  // index 0 and 1 colons stay
}

// Drive prefixes, UNC server and share, leading separators and ".." climbs are removed, so the
// result stays below the destination. Names of three dots or starting with "..x" are ordinary
// names.
TEST(NameRules, SafeRelativeName) {
  const struct {
    const char16_t* in;
    const char16_t* kept;
  } cases[] = {
      {u"C:\\dir\\f", u"dir\\f"},
      {u"..\\..\\f", u"f"},
      {u"a/../../b", u"b"},
      {u"\\\\srv\\share\\f", u"f"},
      {u"dir\\..", u""},
      {u"...", u"..."},
      {u"...abc", u"...abc"},
      {u".\\x", u"x"},
      {u"//srv/share/dir/f", u"dir/f"},
      {u"\\\\srv", u"srv"},  // no share name: only the leading separators go
      {u"/abs/path", u"abs/path"},
      {u"C:..\\x", u"x"},
      {u"Z:C:\\x", u"x"},  // repeated drive prefixes
      {u"dir\\..x\\f", u"dir\\..x\\f"},
      {u"a\\..\\", u""},
      {u"plain.txt", u"plain.txt"},
      {u"", u""},
      // A bare "." or ".." left after the prefixes names the destination or its parent.
      {u"..", u""},
      {u".", u""},
      {u"C:..", u""},
      {u"./..", u""},
      {u"\\\\srv\\share\\..", u""},
      {u"..x", u"..x"},
      {u"dir/.", u"dir/."},  // caught by IsUsableName
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeRelativeName(c.in), c.kept) << "from " << testing::PrintToString(WideString(c.in));
  }
}

// Empty names, "/" and names whose last component is "." or ".." are rejected. One trailing
// separator is ignored when finding that component.
TEST(NameRules, UsableNames) {
  for (const char16_t* bad : {u"", u".", u"..", u"dir/.", u"dir\\..", u"dir/../", u"/", u"a/./"}) {
    EXPECT_FALSE(IsUsableName(bad)) << testing::PrintToString(WideString(bad));
  }
  for (const char16_t* good : {u"a", u"...", u"..a", u".a", u"dir/..b", u"dir/x/"}) {
    EXPECT_TRUE(IsUsableName(good)) << testing::PrintToString(WideString(good));
  }
}

// Each component whose part before the first dot is a device name, in any case and with trailing
// spaces ignored, gets a leading underscore. COM and LPT need a digit from 1 to 9 or a superscript
// digit.
TEST(NameRules, DeviceNamesGetAnUnderscore) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"NUL", u"_NUL"},
      {u"con.txt", u"_con.txt"},
      {u"sub/aux", u"sub/_aux"},
      {u"COM1.log", u"_COM1.log"},
      {u"lpt9", u"_lpt9"},
      {u"Prn.tar.gz", u"_Prn.tar.gz"},
      {u"nul .txt", u"_nul .txt"},  // spaces before the extension are dropped by the system
      {u"aux\\con\\x", u"_aux\\_con\\x"},
      {u"COM\u00B9", u"_COM\u00B9"},
      {u"CONOUT$", u"_CONOUT$"},
      // Not devices.
      {u"COM0", u"COM0"},
      {u"COM10", u"COM10"},
      {u"console.txt", u"console.txt"},
      {u"xnul", u"xnul"},
      {u"LPT", u"LPT"},
      {u"nul_x/ok", u"nul_x/ok"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    WideString name = c.in;
    // The return value is true exactly when the name was changed.
    EXPECT_EQ(MakeDeviceNamesSafe(name), WideString(c.in) != c.out) << testing::PrintToString(WideString(c.in));
    EXPECT_EQ(name, c.out);
  }
}

// A component ending in a dot or space needs the extended form, since the system would strip it.
// "." and ".." components and already-extended paths do not.
TEST(NameRules, NamesThatNeedTheExtendedForm) {
  for (const char16_t* name : {u"x.", u"x ", u"...", u"dir./f", u"a/b /c", u"C:\\d\\x."}) {
    EXPECT_TRUE(NeedsExtendedForm(name)) << testing::PrintToString(WideString(name));
  }
  for (const char16_t* name : {u"x", u"./x", u"../x", u"a/./b", u".x", u"C:\\d\\", u"\\\\?\\C:\\x.", u""}) {
    EXPECT_FALSE(NeedsExtendedForm(name)) << testing::PrintToString(WideString(name));
  }
  WideString out;
  // Slashes become backslashes, because the extended form does not treat slashes as separators. An
  // already-extended path is declined.
  ASSERT_TRUE(ExtendedFormOf(u"C:/d/x.", out));
  EXPECT_EQ(out, u"\\\\?\\C:\\d\\x.");  // slashes do not separate in this form
  EXPECT_FALSE(ExtendedFormOf(u"\\\\?\\C:\\x", out));
}

// A relative path is joined to the given current directory, a leading backslash keeps only that
// directory's root, and a share gives the "UNC" form. Apart from a leading ".\\", nothing is
// normalised. An empty path, or a relative one with no current directory, fails.
TEST(ExtendedPath, Forms) {
  WideString out;
  EXPECT_TRUE(ToExtendedPath(u"C:\\a", out, u""));
  EXPECT_EQ(out, u"\\\\?\\C:\\a");
  EXPECT_TRUE(ToExtendedPath(u"\\\\s\\sh\\a", out, u""));
  EXPECT_EQ(out, u"\\\\?\\UNC\\s\\sh\\a");
  EXPECT_TRUE(ToExtendedPath(u".\\a", out, u"C:\\w"));
  EXPECT_EQ(out, u"\\\\?\\C:\\w\\a");
  EXPECT_TRUE(ToExtendedPath(u"\\a", out, u"D:\\w"));
  EXPECT_EQ(out, u"\\\\?\\D:\\a");
  EXPECT_TRUE(ToExtendedPath(u"a\\..\\b.", out, u"C:\\"));
  EXPECT_EQ(out, u"\\\\?\\C:\\a\\..\\b.");  // no normalisation at all
  // Relative to a current directory on a share: the UNC form.
  EXPECT_TRUE(ToExtendedPath(u"a", out, u"\\\\srv\\share\\dir"));
  EXPECT_EQ(out, u"\\\\?\\UNC\\srv\\share\\dir\\a");
  EXPECT_TRUE(ToExtendedPath(u"\\a", out, u"\\\\srv\\share\\dir"));
  EXPECT_EQ(out, u"\\\\?\\UNC\\srv\\share\\a");
  out = u"unchanged";
  EXPECT_FALSE(ToExtendedPath(u"", out, u"C:\\"));
  EXPECT_FALSE(ToExtendedPath(u"a", out, u""));
}

// The test binary's path must contain "common_tests", and a sibling lies in the module's own
// folder.
TEST(SystemPaths, CurrentDirectoryAndModule) {
  WideString cwd;
  ASSERT_TRUE(CurrentDirectory(cwd));
  EXPECT_FALSE(cwd.empty());
  const WideString module = ModulePath();
  EXPECT_NE(module.find(u"common_tests"), WideString::npos) << testing::PrintToString(module);
  const WideString sibling = ModuleSibling(u"other.dat");
  EXPECT_EQ(FolderOf(sibling), FolderOf(module));
  EXPECT_EQ(NameOf(sibling), u"other.dat");
  EXPECT_EQ(FullPathName(u""), u"");
}

}  // namespace
}  // namespace zvx
