/*
 * Checks the three dialog-layout helpers: ParseDialogScale turns an "X*Y" text of percentages into
 * a DialogScale or rejects it, ScaledDialogRect resizes a whole dialog by scaling only its client
 * area around its centre, and ScaledControlRect moves and resizes one control by the same
 * percentages.
 */
#include "common/dialog_layout.h"

#include <gtest/gtest.h>

namespace zvx {
namespace {

TEST(DialogLayout, SizeValuesNeedTwoPositivePercentagesThatChangeSomething) {
  const struct {
    const char16_t* value;
    bool valid;
    int x, y;
  } cases[] = {
      {u"120*100", true, 120, 100}, {u"80*150", true, 80, 150},  {u"100*100", false, 0, 0},
      {u"0*120", false, 0, 0},      {u"120*0", false, 0, 0},     {u"-50*120", false, 0, 0},
      {u"120", false, 0, 0},        {u"", false, 0, 0},          {u"*", false, 0, 0},
      {u"abc*def", false, 0, 0},    {u"120*110xyz", true, 120, 110},
      // Huge or overflowing numbers would make a dialog of absurd size.
      {u"99999999999999999999*120", false, 0, 0}, {u"120*4294967396", false, 0, 0}, {u"20000*100", false, 0, 0},
  };
  for (const auto& c : cases) {
    DialogScale scale;
    const bool valid = ParseDialogScale(c.value, scale);
    EXPECT_EQ(valid, c.valid) << testing::PrintToString(std::u16string(c.value));
    // Values are compared only when the parser and the table both call the text valid, so a wrong
    // verdict shows as a single failure.
    if (valid && c.valid) {
      EXPECT_EQ(scale.x, c.x);
      EXPECT_EQ(scale.y, c.y);
    }
  }
}

TEST(DialogLayout, DialogGrowsByItsClientAreaAroundItsCentre) {
  // Outer 100..499 x 50..349 (400 x 300 counted inclusively), client 390 x 270.
  const LayoutRect outer = {100, 50, 499, 349};
  DialogScale wider;
  wider.x = 120;
  const LayoutRect r = ScaledDialogRect(outer, 390, 270, wider);
  EXPECT_EQ(r.right - r.left, 10 + 468);  // frame + client * 1.2
  EXPECT_EQ(r.bottom - r.top, 300);       // height kept
  // The width grows by 478 - 400 = 78, and half of that, 39, comes off the left: 100 - 39 = 61.
  EXPECT_EQ(r.left, 100 + (400 - 478) / 2);
  EXPECT_EQ(r.top, 50);
  // Near the screen's origin the dialog is not pushed off it.
  DialogScale doubled;
  doubled.x = doubled.y = 200;
  // Frame 10 x 30 plus the doubled client 780 x 540 gives 790 x 570; centring would put the left
  // at -195 and the top at -135, so the dialog is held at 0, 0.
  const LayoutRect corner = ScaledDialogRect({0, 0, 399, 299}, 390, 270, doubled);
  EXPECT_EQ(corner.left, 0);
  EXPECT_EQ(corner.top, 0);
  EXPECT_EQ(corner.right, 10 + 780);
  EXPECT_EQ(corner.bottom, 30 + 540);
}

TEST(DialogLayout, ControlsMoveAndGrowWithTheScale) {
  DialogScale scale;
  scale.x = 150;
  scale.y = 50;
  // Position and size are both scaled: left 10 * 150% = 15, top 20 * 50% = 10, width 100 becomes
  // 150, height 20 becomes 10.
  const LayoutRect r = ScaledControlRect({10, 20, 109, 39}, scale);  // 100 x 20 inclusive
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, 10);
}

}  // namespace
}  // namespace zvx
