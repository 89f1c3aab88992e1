/*
 * Computes the geometry of a dialog scaled by a language file's percentages. ParseDialogScale
 * turns "x*y" text into a DialogScale. The two rectangle functions then apply it: one to the
 * dialog's outer rectangle, keeping its frame, and one to each control's client rectangle.
 */
#include "common/dialog_layout.h"

#include "common/strings.h"

namespace zvx {

namespace {

// Huge percentages would overflow the 32-bit arithmetic; a dialog 100 times
// its size is no use to anyone either.
constexpr std::int64_t kMaxPercent = 10000;

// Truncates toward zero: 75 at 120 percent gives 9000 / 100 = 90.
std::int32_t Scaled(std::int32_t value, std::int32_t percent) { return value * percent / 100; }

}  // namespace

bool ParseDialogScale(const char16_t* value, DialogScale& scale) {
  const char16_t* star = value;
  while (*star != 0 && *star != u'*') ++star;
  if (*star == 0) return false;
  const std::int64_t x = TextToInt64(value);
  const std::int64_t y = TextToInt64(star + 1);
  // Rejects a missing or zero part, anything over kMaxPercent, and 100*100, which would change
  // nothing; scale is left untouched whenever the result is false.
  if (x <= 0 || y <= 0 || x > kMaxPercent || y > kMaxPercent || (x == 100 && y == 100)) return false;
  scale.x = std::int32_t(x);
  scale.y = std::int32_t(y);
  return true;
}

// Only the client area is scaled, and the frame keeps its size. Example: left 100, right 399 and
// client width 280 give a frame of 20. At 150 percent the width is 20 + 420 = 440, and left
// becomes 100 + (300 - 440) / 2 = 30.
LayoutRect ScaledDialogRect(const LayoutRect& outer, std::int32_t client_width, std::int32_t client_height,
                            const DialogScale& scale) {
  const std::int32_t old_width = outer.right - outer.left + 1;
  const std::int32_t old_height = outer.bottom - outer.top + 1;
  const std::int32_t frame_w = old_width - client_width;
  const std::int32_t frame_h = old_height - client_height;
  const std::int32_t width = frame_w + Scaled(client_width, scale.x);
  const std::int32_t height = Scaled(client_height, scale.y) + frame_h;
  LayoutRect r;
  r.left = outer.left + (old_width - width) / 2;
  r.top = outer.top + (old_height - height) / 2;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  r.right = r.left + width;
  r.bottom = r.top + height;
  return r;
}

LayoutRect ScaledControlRect(const LayoutRect& control, const DialogScale& scale) {
  LayoutRect r;
  r.left = Scaled(control.left, scale.x);
  r.top = Scaled(control.top, scale.y);
  r.right = r.left + Scaled(control.right - control.left + 1, scale.x);
  r.bottom = r.top + Scaled(control.bottom - control.top + 1, scale.y);
  return r;
}

}  // namespace zvx
