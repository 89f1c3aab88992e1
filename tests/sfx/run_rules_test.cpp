// The module's switches, the published command-line tail and the exit code.
#include "sfx/control/run_rules.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace zvx {
namespace {

// Copies the stored password out through ProtectedPassword::Get into a local buffer and returns
// the text up to the first zero unit.
WideString PasswordOf(const SfxSettings& settings) {
  char16_t buffer[ProtectedPassword::kUnits];
  settings.password.Get(buffer);
  return buffer;
}

TEST(ModuleSwitches, Table) {
  const struct {
    const char16_t* line;
    int silent;
    bool silent_from_command_line;
    const char16_t* destination;
    const char16_t* setup_parameters;
  } cases[] = {
      {u"setup.exe", 0, false, u"", u""},
      {u"setup.exe -s", 1, true, u"", u""},
      {u"setup.exe -s1", 1, true, u"", u""},
      {u"setup.exe /S", 1, true, u"", u""},
      {u"setup.exe -s2", 2, true, u"", u""},
      {u"setup.exe -s3", 0, false, u"", u""},    // another character after -s: ignored
      {u"setup.exe -s2 -s", 1, true, u"", u""},  // a later switch wins
      {u"setup.exe -s12", 0, false, u"", u""},
      {u"\"C:\\My Files\\setup.exe\" -s", 1, true, u"", u""},
      {u"-s", 0, false, u"", u""},  // the program name is never a switch
      {u"setup.exe \"-dC:\\Program Files\\App\"", 0, false, u"C:\\Program Files\\App", u""},
      {u"setup.exe /Dx -d", 0, false, u"", u""},  // the last one, empty
      {u"setup.exe -sp\"/q /norestart\"", 0, false, u"", u"/q /norestart"},
      {u"setup.exe /sPx -x --d other", 0, false, u"", u"x"},  // unknown switches and arguments
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.line)));
    SfxSettings settings;
    // Each line is parsed into fresh settings so that no case inherits a switch from another; none
    // of these lines sets elevated_child.
    ReadModuleSwitches(c.line, settings);
    EXPECT_EQ(settings.silent_mode, c.silent);
    EXPECT_EQ(settings.silent_from_command_line, c.silent_from_command_line);
    // Only -s and -s1 say that nobody is there; -s2 shows the dialog.
    EXPECT_EQ(settings.unattended, c.silent == 1);
    EXPECT_EQ(settings.destination, c.destination);
    EXPECT_EQ(settings.setup_parameters, c.setup_parameters);
    EXPECT_FALSE(settings.elevated_child);
  }
}

TEST(ModuleSwitches, ElevatedChildAndPassword) {
  SfxSettings settings;
  // -el takes the rest of its token as the hand-off suffix and -p takes the rest of its token as
  // the password, in any order with other switches.
  ReadModuleSwitches(u"setup.exe -el4242 -pSecret -s2", settings);
  EXPECT_TRUE(settings.elevated_child);
  EXPECT_EQ(settings.hand_off_suffix, u"4242");
  EXPECT_EQ(settings.silent_mode, 2);
  ASSERT_TRUE(settings.password.IsSet());
  EXPECT_EQ(PasswordOf(settings), u"Secret");
  ReadModuleSwitches(u"setup.exe /P", settings);  // an empty rest clears it
  EXPECT_FALSE(settings.password.IsSet());
}

TEST(PublishedValues, ParametersAfterTheProgram) {
  const struct {
    const char16_t* line;
    const char16_t* tail;
  } cases[] = {
      {u"setup.exe   -s  arg", u"-s  arg"},
      {u"\"C:\\a b\\setup.exe\"\t x", u"x"},
      {u"setup.exe", u""},
      {u"setup.exe   ", u""},
      {u"", u""},
      {u"setup.exe \"quoted arg\" ", u"\"quoted arg\" "},
  };
  for (const auto& c : cases) {
    // The tail starts after the program name, quoted or not, and the blanks or tabs after it;
    // blanks at the end of the tail are kept.
    EXPECT_EQ(ParametersAfterProgram(c.line), c.tail) << testing::PrintToString(WideString(c.line));
  }
  // Year, month, day, hour, minute, second and millisecond, joined by hyphens, with two-digit
  // fields padded and the millisecond given three digits.
  EXPECT_EQ(StartTimeText(2026, 3, 4, 5, 6, 7, 8), u"2026-03-04-05-06-07-008");
}

TEST(PublishedValues, PasswordSwitchesAreLeftOut) {
  const struct {
    const char16_t* line;
    const char16_t* published;
  } cases[] = {
      {u"setup.exe -pSecret -s", u"setup.exe -s"},
      {u"setup.exe -s \"-pa b\" /PX  tail", u"setup.exe -s  tail"},
      {u"setup.exe\t-p", u"setup.exe"},
      {u"-pname.exe -px arg", u"-pname.exe arg"},  // the program name stays
      {u"setup.exe -sp/p -d\"C:\\p\"", u"setup.exe -sp/p -d\"C:\\p\""},
      {u"setup.exe", u"setup.exe"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    // Whole -p or /P tokens, quoted or not, are removed, each taking one neighbouring blank or tab
    // with it: "-s \"-pa b\" /PX  tail" loses two tokens and two of its four blanks. The first
    // token stays even when it starts with -p, and tokens such as -sp or -d that only contain a p
    // are kept.
    EXPECT_EQ(WithoutPasswordSwitches(c.line), c.published) << testing::PrintToString(WideString(c.line));
  }
}

TEST(ExitCode, SetupCodeRule) {
  const struct {
    const char* label;
    bool given;
    std::int32_t offset;
    bool obtained;
    std::uint32_t setup_code;
    std::int32_t reporter;
    std::int32_t expected;
  } cases[] = {
      {"no SetupCode", false, 1000, true, 5, 3, 3},
      {"SetupCode without a value", true, 1000, true, 5, 0, 1005},
      {"SetupCode=0", true, 0, true, 5, 0, 5},
      {"negative offset, Setup ran", true, -3, true, 5, 0, 5},
      {"negative offset, no Setup", true, -3, false, 0, 9, 12},
      {"positive offset, no Setup", true, 1000, false, 0, 9, 9},
      {"wraps", true, 1000, true, 0xFFFFFFFFu, 0, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SfxSettings settings;
    settings.setup_code_given = c.given;
    settings.setup_code_offset = c.offset;
    SfxRunState state;
    state.setup_exit_code_obtained = c.obtained;
    state.max_setup_exit_code = c.setup_code;
    // With SetupCode the result is offset plus Setup's largest code, 1000 + 5 = 1005, and the sum
    // wraps in 32 bits, 1000 + 0xFFFFFFFF = 999. A negative offset uses Setup's code alone, 5;
    // with no Setup code it gives the reporter's code minus the offset, 9 - (-3) = 12. A positive
    // offset without Setup keeps the reporter's 9.
    EXPECT_EQ(FinalExitCode(c.reporter, settings, state), c.expected);
  }
}

}  // namespace
}  // namespace zvx

namespace zvx {
namespace {

// The parent writes its password into a kUnits block as zero-terminated text. The child reads the
// block into its own store and leaves it all zero, so the plain text lasts only as long as the
// hand-off. Settings without a password give an empty block, and reading that clears the child's
// store.
TEST(RunPasswordHandOff, BlockCarriesThePasswordAndIsWiped) {
  SfxSettings parent;
  ReadModuleSwitches(u"setup.exe -pgeheim\u00e4", parent);
  char16_t block[ProtectedPassword::kUnits];
  // Filled with 'x' first so the check shows the block was written through its terminating zero.
  std::fill(block, block + ProtectedPassword::kUnits, u'x');
  RunPasswordToBlock(parent, block);
  EXPECT_EQ(WideString(block), u"geheim\u00e4");

  SfxSettings child;
  RunPasswordFromBlock(child, block);
  EXPECT_EQ(PasswordOf(child), u"geheim\u00e4");
  EXPECT_TRUE(std::all_of(block, block + ProtectedPassword::kUnits, [](char16_t c) { return c == 0; }));

  // Nothing known: an empty block, and the child's store is cleared.
  SfxSettings none;
  RunPasswordToBlock(none, block);
  EXPECT_EQ(block[0], 0);
  RunPasswordFromBlock(child, block);
  EXPECT_FALSE(child.password.IsSet());
}

}  // namespace
}  // namespace zvx
