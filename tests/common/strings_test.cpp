/*
 * Checks the shared text helpers against literal expected values. It covers character classes,
 * bounded copies and appends, decimal parsing and printing, and case-blind comparison. It also
 * covers code-page and UTF-8 conversions, the command-line and CSV tokenizers, the StringList
 * reader and environment expansion. Each test builds its inputs in place, so the expected strings
 * record how each helper cuts text and treats empty, null and overflowing input.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include "common/string_list.h"

namespace zvx {
namespace {

TEST(CharacterClasses, OnlyTheirOwnUnits) {
  EXPECT_TRUE(IsSpace(u' '));
  EXPECT_TRUE(IsSpace(u'\t'));
  EXPECT_FALSE(IsSpace(u'\n'));
  // IsSpace accepts only space and tab: the line feed above and a unit above 0x7F both fail.
  EXPECT_FALSE(IsSpace(0xA0));
  EXPECT_TRUE(IsDigit(u'0') && IsDigit(u'9'));
  EXPECT_FALSE(IsDigit(0x0663));  // Arabic-Indic three is not a digit here
  EXPECT_EQ(AsciiUpper(u'q'), u'Q');
  // AsciiUpper leaves every unit outside a to z alone, while UpperChar below also maps 0xE4 to
  // 0xC4.
  EXPECT_EQ(AsciiUpper(0xE4), 0xE4);
  EXPECT_EQ(UpperChar(0xE4), 0xC4);
  EXPECT_FALSE(IsAsciiLetter(0xC4));
}

TEST(BoundedCopy, CutsAndAlwaysTerminates) {
  char16_t dest[4] = {u'x', u'x', u'x', u'x'};
  // With capacity 4, at most 3 units are copied and dest[3] takes the terminator, so "abcdef"
  // leaves "abc".
  CopyBounded(dest, u"abcdef", 4);
  EXPECT_EQ(WideString(dest), u"abc");
  CopyBounded(dest, u"z", 0);  // capacity 0 writes nothing
  EXPECT_EQ(WideString(dest), u"abc");
  CopyBounded(dest, u"", 4);
  EXPECT_EQ(dest[0], 0);

  char narrow[8] = "ab";
  // Room left is 8 minus the 2 held minus 1 for the terminator, so 5 bytes "cdefg" are appended.
  AppendBounded(narrow, "cdefghij", sizeof narrow);
  EXPECT_STREQ(narrow, "abcdefg");
  AppendBounded(narrow, "x", sizeof narrow);  // already full: unchanged
  EXPECT_STREQ(narrow, "abcdefg");
}

TEST(Numbers, TextToInt64) {
  const struct {
    const char16_t* text;
    std::int64_t value;
  } cases[] = {
      {u"-12ab", -12}, {u" 5", 0}, {u"", 0}, {u"abc", 0}, {u"007", 7}, {u"-", 0}, {u"9223372036854775807", INT64_MAX},
      {u"+5", 0},
  };
  // Parsing takes an optional leading minus, then digits, and stops at the first other unit. A
  // leading space, a plus sign, a lone minus or no digits all give 0.
  for (const auto& c : cases) EXPECT_EQ(TextToInt64(c.text), c.value);
}

TEST(Numbers, IntToText) {
  EXPECT_EQ(UIntToText(0), u"0");
  EXPECT_EQ(UIntToText(4294967295u), u"4294967295");
  char16_t buffer[32];
  // INT64_MIN has no positive counterpart in int64, so this shows its full magnitude is printed.
  Int64ToText(INT64_MIN, buffer, 32);
  EXPECT_EQ(WideString(buffer), u"-9223372036854775808");
  Int64ToText(-1234, buffer, 4);  // keeps the least significant units
  // Room for 3 units plus the terminator keeps the last three units of "-1234", losing the sign
  // and the 1.
  EXPECT_EQ(WideString(buffer), u"234");
  Int64ToText(0, buffer, 2);
  EXPECT_EQ(WideString(buffer), u"0");
  buffer[0] = u'q';
  // Capacity 1 holds only the terminator, so the earlier 'q' becomes 0.
  Int64ToText(5, buffer, 1);
  EXPECT_EQ(buffer[0], 0);
}

TEST(Compare, IgnoresCase) {
  EXPECT_EQ(CompareNoCase(u"abc", u"ABC"), 0);
  EXPECT_LT(CompareNoCase(u"abc", u"abd"), 0);
  EXPECT_GT(CompareNoCase(u"abcd", u"ABC"), 0);
  // Case folding reaches beyond ASCII: 0xE4 and 0xC4 compare equal.
  EXPECT_EQ(CompareNoCase(u"\u00e4x", u"\u00c4X"), 0);
  EXPECT_EQ(CompareNoCaseN(u"abcdef", u"ABCxyz", 3), 0);
  EXPECT_NE(CompareNoCaseN(u"abcdef", u"ABCxyz", 4), 0);
  // n beyond both lengths compares the whole texts, terminators included.
  EXPECT_EQ(CompareNoCaseN(u"ab", u"AB", 100), 0);
  // The terminator of "ab" meets the 'C' of "ABC" within the 100 units, so the texts differ.
  EXPECT_NE(CompareNoCaseN(u"ab", u"ABC", 100), 0);
}

TEST(CodePages, AnsiRoundTripAndCut) {
  // Windows-1252 on the host and under Wine's default locale.
  const WideString wide = AnsiToWide(NarrowString("caf\xE9 \x80"));
  EXPECT_EQ(wide, u"caf\u00e9 \u20ac");
  EXPECT_EQ(WideToAnsi(wide), "caf\xE9 \x80");
  // A unit with no ANSI counterpart becomes '?'.
  EXPECT_EQ(WideToAnsi(WideString(u"\u4e2d")), "?");

  char16_t small[4];
  // The bounded forms return false when the text was cut, yet still fill the buffer with capacity
  // minus one units and a terminator.
  EXPECT_FALSE(AnsiToWide("abcdef", small, 4));
  EXPECT_EQ(WideString(small), u"abc");
  EXPECT_TRUE(AnsiToWide("abc", small, 4));
  EXPECT_EQ(WideString(small), u"abc");

  char narrow[3];
  EXPECT_FALSE(WideToAnsi(u"xyz", narrow, 3));
  EXPECT_STREQ(narrow, "xy");

  // Into a string: cut at the first 0.
  EXPECT_EQ(AnsiToWide(NarrowString("ab\0cd", 5)), u"ab");
}

TEST(CodePages, OemAndNarrowToWide) {
  NarrowString oem("\x84\x94\x81", 3);  // a-, o-, u-umlaut in CP437
  // The conversion works in place on the given string.
  OemToAnsi(oem);
  EXPECT_EQ(oem, "\xE4\xF6\xFC");
  EXPECT_EQ(NarrowToWide("\x84", kEncodingOem), u"\u00e4");
  EXPECT_EQ(NarrowToWide("\xE4", kEncodingAnsi), u"\u00e4");
  EXPECT_EQ(NarrowToWide("\xC3\xA4", kEncodingUtf8), u"\u00e4");
  // Conversion stops at the first 0 byte, as AnsiToWide does above.
  EXPECT_EQ(NarrowToWide(NarrowString("a\0b", 3), kEncodingUtf8), u"a");
  EXPECT_TRUE(IsPureAscii(NarrowString("plain.txt")));
  EXPECT_FALSE(IsPureAscii(NarrowString("\xC3\xA4")));
  // The limit is 0x7F inclusive; 0x80 is the first unit that fails.
  EXPECT_TRUE(IsPureAscii(WideString(u"x\u007f")));
  EXPECT_FALSE(IsPureAscii(WideString(u"x\u0080")));
}

// Each case: the text and the tokens it yields, in order.
struct TokenCase {
  const char16_t* text;
  std::vector<WideString> tokens;
};

TEST(Tokenizers, NextArgument) {
  const TokenCase cases[] = {
      {u"a \"b c\" d\"\"e", {u"a", u"b c", u"d\"e"}},
      {u"  \t ", {}},
      {u"\"\"\"x y\"", {u"\"x y"}},  // "" is a literal quote even outside quotes
      {u"\"unterminated quote", {u"unterminated quote"}},
      {u"-d\"C:\\Program Files\\x\" -s", {u"-dC:\\Program Files\\x", u"-s"}},
  };
  for (const TokenCase& c : cases) {
    std::vector<WideString> got;
    std::size_t pos = 0;
    WideString out;
    while (NextArgument(c.text, pos, out)) got.push_back(out);
    EXPECT_EQ(got, c.tokens);
    // After the final false return, out has been emptied.
    EXPECT_TRUE(out.empty());
  }
  // The position rests on what ended the argument.
  std::size_t pos = 0;
  WideString out;
  ASSERT_TRUE(NextArgument(u"ab cd", pos, out));
  // pos 2 is the space after "ab", not the unit past it.
  EXPECT_EQ(pos, 2u);
}

TEST(Tokenizers, NextCsvField) {
  const TokenCase cases[] = {
      {u"\"\",x", {u"", u"x"}},
      {u"a,b", {u"a", u"b"}},
      {u"\"x,y\" , z", {u"x,y ", u"z"}},
      {u"\"\"", {u""}},
      {u"\"say \"\"hi\"\"\",2", {u"say \"hi\"", u"2"}},
      {u"a b ,  c", {u"a b ", u"c"}},
      {u"a,", {u"a"}},
      {u"a,,b", {u"a", u"", u"b"}},
  };
  for (const TokenCase& c : cases) {
    std::vector<WideString> got;
    std::size_t pos = 0;
    WideString out;
    while (NextCsvField(c.text, pos, out)) got.push_back(out);
    EXPECT_EQ(got, c.tokens);
  }
}

TEST(StringListTest, AddReadRewindClear) {
  StringList list;
  list.Add(u"one");
  // A null pointer is stored as an empty entry, as the second Read shows.
  list.Add(static_cast<const char16_t*>(nullptr));
  list.Add(WideString(u"th\0ree", 6));  // kept up to its first 0
  EXPECT_EQ(list.Count(), 3u);
  WideString out;
  ASSERT_TRUE(list.Read(out));
  EXPECT_EQ(out, u"one");
  ASSERT_TRUE(list.Read(out));
  EXPECT_EQ(out, u"");
  ASSERT_TRUE(list.Read(out));
  EXPECT_EQ(out, u"th");
  EXPECT_FALSE(list.Read(out));
  // Past the last entry, the pointer-returning Read gives nullptr; Rewind makes reading start
  // again at the first entry.
  EXPECT_EQ(list.Read(), nullptr);
  list.Rewind();
  EXPECT_EQ(WideString(list.Read()), u"one");
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Read(), nullptr);
}

TEST(Environment, ExpandsKnownVariables) {
#ifdef _WIN32
  _wputenv(L"ZVX_TEST_VAR=value");
#else
  setenv("ZVX_TEST_VAR", "value", 1);
#endif
  // A reference to an unset variable stays as written.
  WideString text = u"a%ZVX_TEST_VAR%b %ZVX_SURELY_UNSET_VAR%";
  ASSERT_TRUE(ExpandEnvironment(text));
  EXPECT_EQ(text, u"avalueb %ZVX_SURELY_UNSET_VAR%");
}

}  // namespace
}  // namespace zvx
