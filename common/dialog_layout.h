// The arithmetic of a language file's dialog size: the "x*y" percentages and
// the dialog's and its controls' new rectangles. 32-bit integers throughout;
// divisions truncate.
#pragma once

#include <cstdint>

namespace zvx {

struct DialogScale {
  std::int32_t x = 100;  // percent of the width
  std::int32_t y = 100;  // percent of the height
};

// "120*100": both parts above 0 and not both 100. False for anything else.
bool ParseDialogScale(const char16_t* value, DialogScale& scale);

struct LayoutRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The dialog's new outer rectangle from its outer rectangle (counted with
// right - left + 1) and client size; moved so that its centre stays, but
// never above or left of the screen's origin.
LayoutRect ScaledDialogRect(const LayoutRect& outer, std::int32_t client_width, std::int32_t client_height,
                            const DialogScale& scale);

// A control's rectangle in its dialog's client coordinates, scaled.
LayoutRect ScaledControlRect(const LayoutRect& control, const DialogScale& scale);

}  // namespace zvx
