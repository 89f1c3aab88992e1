// Windows only: the side picture of the start and licence dialogs (bitmap
// 101, else PNG 101 with PNG 102 for scaled screens) and the scaling of a
// dialog's pictures for the screen's resolution.
#pragma once

namespace zvx {

// The side picture (an HBITMAP, null when the module has none), scaled for
// the screen's resolution; loaded once.
void* LoadSideBitmap();

// On a screen of 120 dots per inch or more, every bitmap static of dialog (an
// HWND) gets its image scaled to the resolution; run before the dialog sets
// pictures of its own, which come scaled already.
void ScaleDialogBitmaps(void* dialog);

// In a right-to-left language the picture control (an HWND) shows its
// bitmap the right way round; where it sits stays mirrored.
void KeepPictureUnmirrored(void* control);

}  // namespace zvx
