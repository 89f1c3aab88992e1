// mksfx's script check: which scripts give which errors and warnings, on
// which lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/mksfx/script_check.h"

namespace mksfx {
namespace {

// "LINE E|W words" per finding: the line, error or warning, and words the
// message must contain.
struct Expected {
  std::size_t line;
  char kind;
  const char* words;
};

// The findings are listed in the order CheckScript must return them, since the loop below compares
// them index by index, not as a set.
struct Case {
  const char* name;
  std::string script;
  std::vector<Expected> findings;
};

// Each code unit is written low byte first, so u"T" gives the two bytes 0x54 0x00. With bom set,
// the FF FE mark for little-endian UTF-16 goes in front. Characters beyond the 16-bit range arrive
// as two surrogate units and are written as they stand.
std::string Utf16Le(const std::u16string& text, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

TEST(ScriptCheck, FindingsByScript) {
  // Every command appears once, or twice for those allowed to repeat, with CRLF endings, then an
  // empty line and a blanks-only line at the end; none of it may give a finding.
  const std::string clean =
      "Title=Hello 1.0\r\nPath=Hello\r\nText\r\n{\r\n<b>Hello</b>\r\n}\r\nLicense=Terms\r\n{\r\nUse it.\r\n}\r\n"
      "Silent=1\r\nOverwrite=1\r\nUpdate=F\r\nUpdate=U\r\nSetup=a.exe\r\nSetup=b.exe\r\nPresetup=p.exe\r\n"
      "Shortcut=D,a.exe\r\nShortcut=P,b.exe\r\nDelete=old\r\nDelete=older\r\nSetupCode\r\nTempMode\r\nSavePath\r\n"
      "TextDone=Done\r\n{\r\nFinished.\r\n}\r\n\r\n   \r\n";
  const Case cases[] = {
      {"every command, those that may repeat repeated", clean, {}},
      {"empty script", "", {}},
      {"command names ignore case", "title=a\nTITLE=b\n", {{2, 'W', "Title given again (first on line 1)"}}},
      {"a block never closed",
       "Title=x\nLicense=Terms\n{\nUse it.\nSilent=1\n",
       {{2, 'E', "License block is never closed"}, {5, 'W', "starts like the command Silent"}}},
      {"TextDone block never closed", "TextDone=Done\n{\nok\n", {{1, 'E', "TextDone block is never closed"}}},
      {"a brace line after Text with a value is no block",
       "Text=hi\n{\nmore\n}\n",
       {{2, 'W', "unknown command \"{\""}, {3, 'W', "unknown command \"more\""}, {4, 'W', "unknown command \"}\""}}},
      {"no brace on the next line: no block", "License=Terms\nTitle=x\n", {}},
      {"a blank before '=' makes another name",
       "Path =C:\\x\n",
       {{1, 'W',
         "\"Path \": the module ignores this line (blanks around the name make it another name; write \"Path=\")"}}},
      {"misspelt command", "Setpu=a.exe\n", {{1, 'W', "unknown command \"Setpu\""}}},
      {"single commands twice",
       "Path=a\nSilent\nPath=b\nSilent=1\nSetupCode=0\nSetupCode=5\nTitle=a\nTitle=b\nTempMode\nTempMode\n",
       {{3, 'W', "Path given again (first on line 1): the last line counts"},
        {4, 'W', "Silent given again (first on line 2)"},
        {6, 'W', "SetupCode given again (first on line 5)"},
        {8, 'W', "Title given again (first on line 7): the last line counts"},
        {10, 'W', "each line asks its question again"}}},
      {"a brace on the command line loses the block",
       "License=Hello licence {\nUse it.\n}\nTextDone=Done{\nText {\nTitle=x\n",
       {{1, 'E', "the '{' of the License block must begin the next line"},
        {2, 'W', "unknown command \"Use it.\""},
        {3, 'W', "unknown command \"}\""},
        {4, 'E', "TextDone block"},
        {5, 'E', "Text block"}}},
      {"a brace on both lines is a block", "License=Terms {\n{\nUse it.\n}\n", {}},
      {"licence lines that act in other passes",
       "License=L\n{\nTitle=Not a title\nSetup=run.exe\n }\n}\n",
       {{3, 'W', "starts like the command Title"}, {4, 'W', "starts like the command Setup"}}},
      // Title acts only in the pass that reads the Text block as text.
      {"a Text block line that acts nowhere else",
       "Text\n{\nTitle=x\nSilent\n}\n",
       {{4, 'W', "starts like the command Silent"}}},
      {"Windows-1252 beyond ASCII", "Title=Caf\xC3\xA9 \xE2\x82\xAC\n", {{1, 'W', "U+00E9 is outside ASCII"}}},
      // One error for the line, not one per character.
      {"outside Windows-1252",
       "Title=ok\nTitle=\xE4\xB8\xAD\xE6\x96\x87\n",
       {{2, 'E', "U+4E2D (and 1 more on this line) cannot be stored"}, {2, 'W', "given again"}}},
      {"bytes that are not UTF-8 are taken as ANSI", "Title=Caf\xE9\n", {{1, 'W', "U+00E9 is outside ASCII"}}},
      {"NUL in ANSI: nothing after it is read",
       std::string("Title=a\r\nPath=b\0c\r\nTitle=c\r\n", 28),
       {{2, 'E', "NUL"}}},
      {"UTF-16 without a byte-order mark",
       Utf16Le(u"Title=a\r\n", false),
       {{1, 'E', "NUL"}, {1, 'W', "unknown command \"T\""}}},
      {"UTF-16 with a byte-order mark",
       Utf16Le(u"Title=\u00e9\r\nTitel=x\r\n", true),
       {{1, 'W', "outside ASCII"}, {2, 'W', "unknown command \"Titel\""}}},
      {"broken UTF-16", Utf16Le(u"T", true) + std::string("\x00\xD8", 2), {{0, 'E', "not valid UTF-16"}}},
      {"broken UTF-8 after its byte-order mark", "\xEF\xBB\xBFTitle=\xE9\n", {{0, 'E', "not valid UTF-8"}}},
      // CR CR LF is one line break, LF LF leaves an empty line: the module's count.
      {"line numbers", "Title=a\r\r\n\nTitle=b\rTitle=c\n", {{3, 'W', "first on line 1"}, {4, 'W', "first on line 1"}}},
  };
  // Every finding is formatted into one listing so that any failed check prints the complete
  // output of the check, not just the one value that differed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Finding> got = CheckScript(c.script);
    std::string listing;
    for (const Finding& f : got) listing += FormatFinding("s.txt", f) + "\n";
    EXPECT_EQ(got.size(), c.findings.size()) << listing;
    // When the counts differ, pairing findings by index would read past the end of the shorter
    // list, so the case stops after the count failure.
    if (got.size() != c.findings.size()) continue;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.findings[i].line) << listing;
      // Finding::error is a bool; 'E' maps to true and 'W' to false.
      EXPECT_EQ(got[i].error, c.findings[i].kind == 'E') << listing;
      // A substring match: the expected words may be any part of the message, so wording around
      // them can change without breaking the case.
      EXPECT_NE(got[i].message.find(c.findings[i].words), std::string::npos) << listing;
    }
  }
}

// One script line alone: its finding, or none ('-'). Values the module does
// not take the way the author likely meant.
TEST(ScriptCheck, FindingsByValue) {
  // kind '-' means the line must give no finding at all, and words is then unused.
  struct LineCase {
    const char* line;
    char kind;
    const char* words;
  };
  const LineCase cases[] = {
      {"Overwrite", '-', ""},
      {"Overwrite=0", '-', ""},
      {"Overwrite=2", '-', ""},
      {"Overwrite=yes", 'W', "Overwrite=yes: the value must be 0 (ask), 1 (always replace) or 2"},
      {"Overwrite=10", 'W', "only the first character, '1'"},
      {"Overwrite= 1", 'W', "the value must be 0"},
      {"Silent", '-', ""},
      {"Silent=0", '-', ""},
      {"Silent=2", '-', ""},
      {"Silent=yes", 'W', "Silent=yes: the value does not start with a digit, so the module takes silent mode 2"},
      {"Silent=5", 'W', "5 acts like 2"},
      {"Silent=1x", 'W', "only the first character, '1'"},
      {"Update=u", '-', ""},
      {"Update=f", '-', ""},
      {"Update=newer", 'W', "Update=newer: the value must be U or F; this line clears both"},
      {"Update=Fresh", 'W', "only the first character, 'F'"},
      {"SetupCode=", '-', ""},
      {"SetupCode=-12", '-', ""},
      {"SetupCode=abc", 'W', "SetupCode=abc: not a number; the module takes the offset 0"},
      {"SetupCode=12x", 'W', "up to 'x'"},
      {"SetupCode= 5", 'W', "not a number"},
      {"SetupCode=99999999999", 'W', "wraps"},
      // Whatever a variable holds is known only on the user's computer.
      {"Overwrite=%MODE%", '-', ""},
      {"SavePath=0", 'W', "SavePath takes no value"},
      {"TempMode=Install now, then run?,Setup", 'W', "ignores the other 1 parameter(s)"},
      {"TempMode=\"Install now, then run?\",Setup,@SET:USER", '-', ""},
      {"TempMode=Go?,@set:admin", 'W', "\"@set:admin\" is not @set:user"},
      {"Shortcut=D", 'W', "at least a location and a target"},
      {"Shortcut=D,", 'W', "at least a location and a target"},
      {"Shortcut=\"D,a.exe\"", 'W', "at least a location and a target"},
      {"Shortcut=D,\"\"", '-', ""},
      {"Shortcut=P,a.exe,..\\Startup", 'W', "subfolder \"..\\Startup\" has a \"..\" step"},
      {"Shortcut=P,a.exe,Hello\\..", 'W', "has a \"..\" step"},
      {"Shortcut=P,a.exe,Hello\\...x", '-', ""},
      {"Delete=old\\*.dll", '-', ""},
      {"Delete=..\\x", 'W', "Delete=..\\x has a \"..\" step"},
      {"Delete=a/ .. /b", 'W', "refuses it"},
      // The module cuts the program at the first blank: a blank first leaves an empty name.
      {"Setup=<hide>install.cmd", '-', ""},
      {"Setup=<hide> install.cmd", 'E', "the program name begins with a blank"},
      {"Presetup= pre.exe", 'E', "Presetup= pre.exe: the program name"},
      {"Setup=<min,max>\"My App.exe\" /q", '-', ""},
      {"Setup=<hide install.cmd", '-', ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<Finding> got = CheckScript(std::string(c.line) + "\r\n");
    std::string listing;
    for (const Finding& f : got) listing += FormatFinding("s.txt", f) + "\n";
    // ASSERT and not EXPECT: reading got[0] below needs exactly one finding. A failure ends the
    // whole test, so later cases are not run.
    ASSERT_EQ(got.size(), c.kind == '-' ? 0u : 1u) << listing;
    if (c.kind == '-') continue;
    EXPECT_EQ(got[0].line, 1u);
    EXPECT_EQ(got[0].error, c.kind == 'E') << listing;
    EXPECT_NE(got[0].message.find(c.words), std::string::npos) << listing;
  }
}

// A finding prints as path:line: error|warning: message. A line of 0 drops the line number
// together with its colon, as the last case shows.
TEST(ScriptCheck, ReportsLikeACompiler) {
  EXPECT_EQ(FormatFinding("dir/setup.txt", {12, true, "the License block is never closed"}),
            "dir/setup.txt:12: error: the License block is never closed");
  EXPECT_EQ(FormatFinding("setup.txt", {3, false, "x"}), "setup.txt:3: warning: x");
  EXPECT_EQ(FormatFinding("setup.txt", {0, true, "not valid UTF-8"}), "setup.txt: error: not valid UTF-8");
}

// Windows1252Byte returns the code-page byte for a code point, or -1 when the code page has none.
// ASCII and Latin-1 letters keep their value, some other characters map into 0x80 to 0x9F, and
// unassigned slots give -1 like characters far outside.
TEST(ScriptCheck, Windows1252Bytes) {
  EXPECT_EQ(Windows1252Byte(U'A'), 0x41);
  EXPECT_EQ(Windows1252Byte(U'\u00e9'), 0xE9);
  EXPECT_EQ(Windows1252Byte(U'\u20ac'), 0x80);
  EXPECT_EQ(Windows1252Byte(U'\u0178'), 0x9F);
  EXPECT_EQ(Windows1252Byte(U'\u0081'), -1);  // unassigned in the code page
  EXPECT_EQ(Windows1252Byte(U'\u4e2d'), -1);
}

}  // namespace
}  // namespace mksfx
