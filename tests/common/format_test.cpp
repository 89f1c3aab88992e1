#include <gtest/gtest.h>

#include "common/strings.h"

namespace zvx {
namespace {

TEST(RewriteFormat, WideStringsAndCrLf) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"%s\n", u"%ls\r\n"},
      {u"%%s", u"%%s"},
      {u"%-20s|%5s", u"%-20ls|%5ls"},
      {u"a\r\nb\nc", u"a\r\nb\r\nc"},
      {u"%d %ls %.3s", u"%d %ls %.3s"},  // a precision is not in the rewritten set
      {u"\n\n", u"\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteFormat(c.in), c.out);
}

TEST(FormatText, ArgumentsAndLineBreaks) {
  EXPECT_EQ(FormatText(u"%s\n", u"arg"), u"arg\r\n");
  EXPECT_EQ(FormatText(u"%%s"), u"%s");
  EXPECT_EQ(FormatText(u"Cannot copy %s to %s.", WideString(u"a"), u"b"), u"Cannot copy a to b.");
  EXPECT_EQ(FormatText(u"[%-5s][%5s]", u"ab", u"cd"), u"[ab   ][   cd]");
  EXPECT_EQ(FormatText(u"%u GB", 4u), u"4 GB");
  EXPECT_EQ(FormatText(u"%d|%i|%u", -5, -5, 4294967295u), u"-5|-5|4294967295");
  EXPECT_EQ(FormatText(u"%u", -1), u"4294967295");  // 32 bits without a length modifier
  EXPECT_EQ(FormatText(u"%lld %I64u", -9000000000LL, 18000000000ULL), u"-9000000000 18000000000");
  EXPECT_EQ(FormatText(u"%x %X %#x %08X %o", 255, 255, 255, 0xBEEF, 8), u"ff FF 0xff 0000BEEF 10");
  EXPECT_EQ(FormatText(u"%5d|%-5d|%05d|%+d|%.3d", 42, 42, -42, 42, 7), u"   42|42   |-0042|+42|007");
  EXPECT_EQ(FormatText(u"%c%c", char16_t(0x4E2D), 65), u"\u4e2dA");
  EXPECT_EQ(FormatText(u"%.2s|%*d", u"abc", 4, 7), u"ab|   7");
  EXPECT_EQ(FormatText(u"%.2f|%8.3f|%-6.1f|%+.0f", 3.14159, 2.5e3, 0.26, 7.0), u"3.14|2500.000|0.3   |+7");
  // Floating point goes to the platform's C library, and Windows' rounds an
  // exact half away from zero.
#ifdef _WIN32
  EXPECT_EQ(FormatText(u"%.1f", 2.25), u"2.3");
#else
  EXPECT_EQ(FormatText(u"%.1f", 2.25), u"2.2");
#endif
}

TEST(FormatText, FormatsFromLanguageFilesCannotMisreadArguments) {
  // More conversions than arguments, wrong types, %n: nothing is read or
  // written beyond what was given.
  EXPECT_EQ(FormatText(u"%s %s %s", u"only"), u"only  ");
  EXPECT_EQ(FormatText(u"%d", u"text"), u"");
  EXPECT_EQ(FormatText(u"%s", 42), u"");
  EXPECT_EQ(FormatText(u"a%nb", 1), u"ab");
  EXPECT_EQ(FormatText(u"100%"), u"100%");
  EXPECT_EQ(FormatText(u"%q"), u"%q");
  EXPECT_EQ(FormatText(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
  EXPECT_EQ(FormatText(u"%999999999d", 1).size(), 65536u);  // widths are capped
}

TEST(FormatText, CutAtZeroAndAtTheLargestBuffer) {
  EXPECT_EQ(FormatText(u"a%cb", char16_t(0)), u"a");
  const WideString big(300000, u'x');
  const WideString out = FormatText(u"%s", big);
  EXPECT_EQ(out.size(), 262143u);
  const WideString fits(262143, u'y');
  EXPECT_EQ(FormatText(u"%s", fits), fits);
}

}  // namespace
}  // namespace zvx
