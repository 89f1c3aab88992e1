#include <gtest/gtest.h>

#include <cstring>

#include "common/strings.h"

namespace zvx {
namespace {

TEST(Utf8, Validity) {
  const struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"\xC3\xA4", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF8\x88\x80\x80\x80", true},      // 5-byte form accepted
      {"\xFC\x84\x80\x80\x80\x80", true},  // 6-byte form accepted
      {"\xC0\x80", true},                  // over-long forms are not rejected
      {"\xED\xA0\x80", true},              // nor encoded surrogates
      {"\x80", false},                     // continuation in lead position
      {"\xC3", false},                     // cut short
      {"\xC3\x41", false},
      {"\xFE\x80\x80\x80\x80\x80\x80", false},  // seven leading ones
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8IsValid(c.bytes, std::strlen(c.bytes)), c.valid) << c.bytes;
  }
  EXPECT_FALSE(Utf8IsValid("\xE2\x82\xAC", 2));  // the length bounds the check
}

TEST(Utf8, Decoding) {
  WideString out;
  EXPECT_TRUE(Utf8ToWide("\xF0\x9F\x98\x80", out));
  EXPECT_EQ(out, (WideString{0xD83D, 0xDE00}));
  EXPECT_FALSE(Utf8ToWide("\xC3", out));
  EXPECT_EQ(out, u"");
  EXPECT_FALSE(Utf8ToWide("ab\xC3\xA4\x80zz", out));  // stops, keeps the prefix
  EXPECT_EQ(out, u"ab\u00e4");
  EXPECT_FALSE(Utf8ToWide("a\xF8\x88\x80\x80\x80z", out));  // 5-byte lead ends decoding
  EXPECT_EQ(out, u"a");
  EXPECT_FALSE(Utf8ToWide("a\xF7\xBF\xBF\xBFz", out));  // beyond U+10FFFF: dropped, goes on
  EXPECT_EQ(out, u"az");
  EXPECT_TRUE(Utf8ToWide("\xED\xA0\x80", out));  // an encoded surrogate is one unit
  EXPECT_EQ(out, WideString(1, char16_t(0xD800)));
  EXPECT_TRUE(Utf8ToWide("\xE2\x82\xAC", out));
  EXPECT_EQ(out, u"\u20ac");
}

TEST(Utf8, BoundedDecodingNeverSplitsAPair) {
  char16_t dest[3];
  EXPECT_TRUE(Utf8ToWide("a\xF0\x9F\x98\x80", dest, 3));  // the pair would leave no room
  EXPECT_EQ(WideString(dest), u"a");
  EXPECT_TRUE(Utf8ToWide("abcdef", dest, 3));
  EXPECT_EQ(WideString(dest), u"ab");
  char16_t pair[3];
  EXPECT_TRUE(Utf8ToWide("\xF0\x9F\x98\x80", pair, 3));
  EXPECT_EQ(WideString(pair), (WideString{0xD83D, 0xDE00}));
  EXPECT_FALSE(Utf8ToWide("x\x80", pair, 3));
  EXPECT_EQ(WideString(pair), u"x");
}

TEST(Utf8, Encoding) {
  EXPECT_EQ(WideToUtf8(WideString(1, char16_t(0xD800))), "\xED\xA0\x80");
  EXPECT_EQ(WideToUtf8(WideString{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(WideString{0xDE00, 0xD83D}), "\xED\xB8\x80\xED\xA0\xBD");
  EXPECT_EQ(WideToUtf8(WideString(u"a\u00e4\u20ac")), "a\xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(WideToUtf8(WideString(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(WideToUtf8(u"abcdef", 3), "abc");

  char dest[5];
  EXPECT_FALSE(WideToUtf8(u"ab\u20ac", dest, 5));  // the euro's 3 bytes do not fit after ab
  EXPECT_STREQ(dest, "ab");
  EXPECT_TRUE(WideToUtf8(u"a\u20ac", dest, 5));
  EXPECT_STREQ(dest, "a\xE2\x82\xAC");
}

TEST(Utf8, RoundTripOfEveryBmpUnitAndSomePairs) {
  WideString all;
  for (std::uint32_t u = 1; u < 0x10000; ++u) all.push_back(char16_t(u));
  all += WideString{0xD800, 0xDC00, 0xDBFF, 0xDFFF};
  const NarrowString bytes = WideToUtf8(all);
  EXPECT_TRUE(Utf8IsValid(bytes.data(), bytes.size()));
  WideString back;
  EXPECT_TRUE(Utf8ToWide(bytes.c_str(), back));
  // Lone surrogates next to each other in "all" pair up on the way out, so
  // compare by re-encoding instead of unit by unit.
  EXPECT_EQ(WideToUtf8(back), bytes);
}

}  // namespace
}  // namespace zvx
