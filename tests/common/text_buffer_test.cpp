// The programs' text type against the standard library's string: the same
// answers for every search, cut and edit on texts with 0 units inside,
// positions at and past the end included.
#include <gtest/gtest.h>

#include <string>

#include "common/types.h"

namespace zvx {
namespace {

using Std = std::u16string;
// It is used in kPositions for both types, and own results are compared directly with the standard
// ones, so the two npos values must be equal.
constexpr std::size_t npos = WideString::npos;

// Both conversions copy by pointer and size, so 0 units inside the text survive them.
WideString Own(const Std& s) { return WideString(s.data(), s.size()); }
Std Back(const WideString& s) { return Std(s.data(), s.size()); }

// Texts with repeats, a 0 unit inside and a unit above 0x7FFF (compared unsigned).
const Std kTexts[] = {Std(), Std(u"a"), Std(u"abcabc"), Std(u"ab\0cab\0c", 8), Std(u"\xE9z\xFF01" u"a")};
// The empty needle, one starting with a 0 unit and one longer than every text cover the edge cases
// of each search.
const Std kNeedles[] = {Std(), Std(u"a"), Std(u"bc"), Std(u"\0c", 2), Std(u"zz"), Std(u"abcabcx")};
// 8 and 9 lie at and past the end of the longest texts; npos is the far bound for rfind and the
// last-of searches.
const std::size_t kPositions[] = {0, 1, 3, 6, 8, 9, npos};

TEST(TextBuffer, SearchesAnswerAsTheStandardString) {
  for (const Std& text : kTexts) {
    const WideString own = Own(text);
    for (const Std& needle : kNeedles) {
      const WideString n = Own(needle);
      for (std::size_t pos : kPositions) {
        SCOPED_TRACE(testing::Message() << "text size " << text.size() << ", needle size " << needle.size()
                                        << ", pos " << pos);
        EXPECT_EQ(own.find(n, pos), text.find(needle, pos));
        EXPECT_EQ(own.rfind(n, pos), text.rfind(needle, pos));
        EXPECT_EQ(own.find_first_of(n, pos), text.find_first_of(needle, pos));
        EXPECT_EQ(own.find_last_of(n, pos), text.find_last_of(needle, pos));
        EXPECT_EQ(own.find_first_not_of(n, pos), text.find_first_not_of(needle, pos));
        EXPECT_EQ(own.find_last_not_of(n, pos), text.find_last_not_of(needle, pos));
        if (!needle.empty()) {
          // The single-unit overloads are checked only when there is a first unit to take.
          EXPECT_EQ(own.find(needle[0], pos), text.find(needle[0], pos));
          EXPECT_EQ(own.rfind(needle[0], pos), text.rfind(needle[0], pos));
        }
      }
      const int expected = text.compare(needle);
      // Only the sign of compare is checked, since that is what the standard fixes.
      EXPECT_EQ(own.compare(n) < 0, expected < 0);
      EXPECT_EQ(own.compare(n) == 0, expected == 0);
      EXPECT_EQ(own < n, text < needle);
      EXPECT_EQ(own == n, text == needle);
    }
  }
}

TEST(TextBuffer, EditsGiveTheStandardStringsText) {
  for (const Std& text : kTexts) {
    for (const Std& piece : kNeedles) {
      // Position 3 is past the end of the empty text and "a", which the next line skips.
      for (std::size_t pos : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
        if (pos > text.size()) continue;  // the standard string throws there; ours takes the end
        // The counts cover no removal, a partial one, and everything to the end.
        for (std::size_t count : {std::size_t(0), std::size_t(2), npos}) {
          SCOPED_TRACE(testing::Message() << "text size " << text.size() << ", piece size " << piece.size()
                                          << ", pos " << pos << ", count " << count);
          Std s = text;
          WideString o = Own(text);
          EXPECT_EQ(Back(o.replace(pos, count, Own(piece))), s.replace(pos, count, piece));
          s = text;
          o = Own(text);
          EXPECT_EQ(Back(o.erase(pos, count)), s.erase(pos, count));
          s = text;
          o = Own(text);
          EXPECT_EQ(Back(o.insert(pos, Own(piece))), s.insert(pos, piece));
          EXPECT_EQ(Back(Own(text).substr(pos, count)), text.substr(pos, count));
          EXPECT_EQ(Back(Own(text) + Own(piece)), text + piece);
          // Every edit keeps the 0 unit behind the text.
          EXPECT_EQ(o.c_str()[o.size()], u'\0');
        }
      }
    }
  }
}

TEST(TextBuffer, PositionsPastTheEndTakeTheEnd) {
  WideString text(u"abc");
  EXPECT_EQ(text.substr(7), u"");
  EXPECT_EQ(text.substr(1, 99), u"bc");
  // Position 9 is beyond "abc", so the unit is appended, giving "abcd".
  EXPECT_EQ(text.insert(9, u"d"), u"abcd");
  EXPECT_EQ(text.erase(10), u"abcd");
  // A count of 99 runs to the end, so "cd" from position 2 is replaced by "Z".
  EXPECT_EQ(text.replace(2, 99, u"Z"), u"abZ");
}

TEST(TextBuffer, EditsFromItsOwnTextAndGrowth) {
  WideString text(u"0123456789");
  text.append(text);
  EXPECT_EQ(text, u"01234567890123456789");
  text.replace(0, 2, text.data() + 10, 5);  // the source moves under the edit
  // The 5 source units at offset 10 are "01234"; they replace "01", giving 23 units.
  EXPECT_EQ(text, u"01234234567890123456789");
  // Inserting the 23-unit text into itself at 3 gives 46 units: "012", then the whole old text,
  // then the rest.
  text.insert(3, text);
  EXPECT_EQ(text.size(), 46u);
  EXPECT_EQ(text.substr(0, 6), u"012012");
  WideString copy = text;
  // Offset 3 of "012012..." taken for 4 units gives "0123"; the copy made above keeps its own 46
  // units.
  text.assign(text, 3, 4);
  EXPECT_EQ(text, u"0123");
  EXPECT_EQ(copy.size(), 46u);

  WideString grown;
  // 5000 pushes force repeated growth; the checks below confirm the last unit and the terminator
  // after it.
  for (int i = 0; i < 5000; ++i) grown.push_back(char16_t(u'a' + i % 26));
  EXPECT_EQ(grown.size(), 5000u);
  EXPECT_EQ(grown[4999], char16_t(u'a' + 4999 % 26));
  EXPECT_EQ(grown.c_str()[5000], u'\0');
  grown.resize(3);
  grown.shrink_to_fit();
  EXPECT_EQ(grown, u"abc");
  grown.clear();
  grown.shrink_to_fit();
  EXPECT_TRUE(grown.empty());
  EXPECT_EQ(grown.c_str()[0], u'\0');

  // After the move, the source is empty but still has a terminator and can be appended to.
  WideString moved = static_cast<WideString&&>(copy);
  EXPECT_EQ(moved.size(), 46u);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.c_str()[0], u'\0');
  copy += u'x';
  EXPECT_EQ(copy, u"x");
}

TEST(TextBuffer, NarrowTextHoldsZerosAndComparesBytesUnsigned) {
  const NarrowString zeros("a\0b", 3);
  EXPECT_EQ(zeros.size(), 3u);
  EXPECT_EQ(zeros.find('b'), 2u);
  EXPECT_NE(zeros, NarrowString("a"));
  EXPECT_LT(NarrowString("a"), NarrowString("\xE9"));  // 0xE9 is above 'a' as a byte
  NarrowString filled(4, 'x');
  // Resizing fills the two new units with 'y'.
  filled.resize(6, 'y');
  EXPECT_EQ(filled, "xxxxyy");
}

}  // namespace
}  // namespace zvx
