#include "sfx/zip/protected_password.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/strings.h"

namespace zvx {
namespace {

WideString Read(const ProtectedPassword& p) {
  char16_t buffer[ProtectedPassword::kUnits];
  std::memset(buffer, 0xAB, sizeof buffer);
  p.Get(buffer);
  return WideString(buffer);
}

TEST(ProtectedPasswordTest, RoundTripCopyAndClear) {
  ProtectedPassword p;
  EXPECT_FALSE(p.IsSet());
  EXPECT_EQ(Read(p), u"");
  p.Set(u"s\u00e9cr\u20act p\u00e4ss");
  EXPECT_TRUE(p.IsSet());
  EXPECT_EQ(Read(p), u"s\u00e9cr\u20act p\u00e4ss");
  EXPECT_EQ(Read(p), u"s\u00e9cr\u20act p\u00e4ss");  // reading leaves the store protected

  const ProtectedPassword copy = p;
  EXPECT_EQ(Read(copy), u"s\u00e9cr\u20act p\u00e4ss");
  p.Clear();
  EXPECT_FALSE(p.IsSet());
  EXPECT_EQ(Read(p), u"");
  EXPECT_EQ(Read(copy), u"s\u00e9cr\u20act p\u00e4ss");

  p.Set(u"first");
  p.Set(u"");  // an empty text leaves it clear
  EXPECT_FALSE(p.IsSet());
  EXPECT_EQ(Read(p), u"");
}

TEST(ProtectedPasswordTest, LongPasswordsKeepTheir511FirstUnits) {
  WideString long_text;
  for (int i = 0; i < 600; ++i) long_text.push_back(char16_t(u'a' + i % 26));
  ProtectedPassword p;
  p.Set(long_text);
  EXPECT_EQ(Read(p), long_text.substr(0, 511));
}

TEST(ProtectedPasswordTest, FallbackScramblingHidesAndRestores) {
  unsigned char plain[64];
  for (unsigned i = 0; i < sizeof plain; ++i) plain[i] = static_cast<unsigned char>('A' + i % 26);
  unsigned char buffer[64];
  std::memcpy(buffer, plain, sizeof buffer);
  ScrambleForProcess(buffer, sizeof buffer);
  int same = 0;
  for (unsigned i = 0; i < sizeof plain; ++i) same += buffer[i] == plain[i];
  EXPECT_LT(same, 4);  // the text is not left readable
  ScrambleForProcess(buffer, sizeof buffer);
  EXPECT_EQ(std::memcmp(buffer, plain, sizeof plain), 0);
}

TEST(ProtectedPasswordTest, ProtectMemoryCoversWholeBlocksOnly) {
  unsigned char buffer[40];
  std::memset(buffer, 'x', sizeof buffer);
  ProtectMemory(buffer, sizeof buffer, true, false);
  for (unsigned i = 32; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << i;  // the tail is untouched
  ProtectMemory(buffer, sizeof buffer, false, false);
  for (unsigned i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << i;
}

}  // namespace
}  // namespace zvx
