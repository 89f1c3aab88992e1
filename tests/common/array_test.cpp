// The programs' growable array: elements that own memory survive growth,
// insertion and erasure, also when the element added is one of its own.
#include <gtest/gtest.h>

#include "common/array.h"
#include "common/types.h"

namespace zvx {
namespace {

TEST(Array, ElementsOwningMemorySurviveEveryChange) {
  Array<WideString> a;
  for (int i = 0; i < 1000; ++i) {
    // Long enough to live on the heap; the copy of a[0] is taken while the array grows.
    a.push_back(i == 0 ? WideString(40, u'x') : a[0] + WideString(1, char16_t(u'0' + i % 10)));
  }
  ASSERT_EQ(a.size(), 1000u);
  EXPECT_EQ(a[999], WideString(40, u'x') + u"9");
  a.push_back(a.back());  // an element of its own, at full capacity or not
  a.resize(a.capacity());
  a.push_back(a[0]);
  EXPECT_EQ(a.back(), WideString(40, u'x'));
  a.resize(3);
  a.insert(a.begin() + 1, u"inserted");
  a.erase(a.begin());
  EXPECT_EQ(a, (Array<WideString>{u"inserted", WideString(40, u'x') + u"1", WideString(40, u'x') + u"2"}));
  a.erase(a.begin(), a.end());
  EXPECT_TRUE(a.empty());

  Array<WideString> copy{u"one", u"two"};
  Array<WideString> moved = static_cast<Array<WideString>&&>(copy);
  EXPECT_TRUE(copy.empty());
  copy = moved;
  EXPECT_EQ(copy, moved);
  EXPECT_EQ(copy[1], u"two");

  Array<unsigned char> bytes(5, 7);
  bytes.resize(8);
  EXPECT_EQ(bytes, (Array<unsigned char>{7, 7, 7, 7, 7, 0, 0, 0}));
}

}  // namespace
}  // namespace zvx
