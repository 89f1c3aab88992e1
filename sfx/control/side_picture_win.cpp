// The dialogs' pictures. GDI+ decodes a PNG picture: it is loaded from the
// system folder only when a PNG is asked for and called through its flat
// interface, so modules without PNG pictures neither load nor import it.
#include "sfx/control/side_picture_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <objidl.h>
#include <wincodec.h>

#include "common/language_file.h"
#include "common/system_library.h"

namespace zvx {

namespace {

constexpr int kSideBitmap = 101;
constexpr int kSideBitmapLarge = 102;  // PNG only

// Kept here rather than taken from the system's id library, which would
// bring every id of its header into the module.
constexpr GUID kWICImagingFactory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID kIWICImagingFactory = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
constexpr GUID kWICPixelFormat32bppPBGRA = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

struct GdiplusInput {
  UINT32 version;
  void* debug_callback;
  BOOL no_background_thread;
  BOOL no_external_codecs;
};

// The flat functions used, looked up in this order.
using StartupFn = int(WINAPI*)(ULONG_PTR*, const GdiplusInput*, void*);
using ShutdownFn = void(WINAPI*)(ULONG_PTR);
using FromStreamFn = int(WINAPI*)(IStream*, void**);
using ToBitmapFn = int(WINAPI*)(void*, HBITMAP*, DWORD);
using DisposeFn = int(WINAPI*)(void*);
const char kEntries[] =
    "GdiplusStartup\0GdiplusShutdown\0GdipCreateBitmapFromStream\0GdipCreateHBITMAPFromBitmap\0GdipDisposeImage";
enum { kStartup, kShutdown, kFromStream, kToBitmap, kDispose, kEntryCount };

template <typename Fn>
Fn As(void* entry) {
  return reinterpret_cast<Fn>(entry);
}

constexpr DWORD kWhite = 0xFFFFFFFF;  // ARGB under transparent pixels
const GdiplusInput kVersion1 = {1, nullptr, FALSE, FALSE};

// GDI+ lays the colours onto white, but some versions keep the alpha in
// the bitmap, and the picture control then blends it once more, with the
// dialog's colour: made opaque, it shows as laid out. Apart, so that the
// caller's frame stays small.
__attribute__((noinline)) void MakeOpaque(HBITMAP picture) {
  DIBSECTION laid;
  if (GetObjectW(picture, sizeof laid, &laid) != sizeof laid || laid.dsBm.bmBitsPixel != 32) return;
  DWORD* pixel = static_cast<DWORD*>(laid.dsBm.bmBits);
  for (DWORD n = DWORD(laid.dsBm.bmWidth) * DWORD(laid.dsBm.bmHeight); n != 0; --n) *pixel++ |= 0xFF000000;
}

// PNG resource id decoded onto a white background; null when the module has
// no such resource or it cannot be decoded.
HBITMAP LoadPngPicture(int id) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), L"PNG");
  const void* bytes = found != nullptr ? LockResource(LoadResource(self, found)) : nullptr;
  const DWORD size = found != nullptr ? SizeofResource(self, found) : 0;
  if (bytes == nullptr || size == 0) return nullptr;
  HMODULE library = static_cast<HMODULE>(LoadSystemLibrary(u"gdiplus.dll"));
  if (library == nullptr) return nullptr;
  void* gdiplus[kEntryCount];
  const char* name = kEntries;
  for (void*& entry_point : gdiplus) {
    if ((entry_point = reinterpret_cast<void*>(GetProcAddress(library, name))) == nullptr) return nullptr;
    while (*name++ != '\0') {
    }
  }
  // The stream owns a copy of the bytes and frees it on release.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  void* copy = GlobalLock(memory);  // null for a null handle
  if (copy == nullptr) return nullptr;
  CopyMemory(copy, bytes, size);
  GlobalUnlock(memory);
  IStream* stream;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return nullptr;
  }
  HBITMAP picture = nullptr;
  ULONG_PTR token;
  if (As<StartupFn>(gdiplus[kStartup])(&token, &kVersion1, nullptr) == 0) {
    void* image;
    if (As<FromStreamFn>(gdiplus[kFromStream])(stream, &image) == 0) {
      if (As<ToBitmapFn>(gdiplus[kToBitmap])(image, &picture, kWhite) != 0) picture = nullptr;
      As<DisposeFn>(gdiplus[kDispose])(image);
    }
    As<ShutdownFn>(gdiplus[kShutdown])(token);
  }
  stream->Release();
  MakeOpaque(picture);
  return picture;
}

template <typename T>
void Release(T* p) {
  if (p != nullptr) p->Release();
}

// The picture at w pixels wide and at most h high, through the imaging
// component's Fant scaling; null when that is not to be had.
HBITMAP ScaleWithImaging(HBITMAP source, int w, int h) {
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(kWICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, kIWICImagingFactory,
                              reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  HBITMAP result = nullptr;
  IWICBitmap* bitmap = nullptr;
  IWICFormatConverter* converter = nullptr;
  IWICBitmapScaler* scaler = nullptr;
  if (SUCCEEDED(factory->CreateBitmapFromHBITMAP(source, nullptr, WICBitmapIgnoreAlpha, &bitmap)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(bitmap, kWICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                      WICBitmapPaletteTypeCustom)) &&
      SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
      SUCCEEDED(scaler->Initialize(converter, UINT(w), UINT(h), WICBitmapInterpolationModeFant))) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    result = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (result != nullptr &&
        FAILED(scaler->CopyPixels(nullptr, UINT(w) * 4, UINT(w) * 4 * UINT(h), static_cast<BYTE*>(bits)))) {
      DeleteObject(result);
      result = nullptr;
    }
  }
  Release(scaler);
  Release(converter);
  Release(bitmap);
  factory->Release();
  return result;
}

HBITMAP ScaleWithStretch(HBITMAP source, int width, int height, int w, int h) {
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  HBITMAP result = CreateCompatibleBitmap(screen, w, h);
  if (from != nullptr && to != nullptr && result != nullptr) {
    HGDIOBJ old_from = SelectObject(from, source), old_to = SelectObject(to, result);
    SetStretchBltMode(to, HALFTONE);
    StretchBlt(to, 0, 0, w, h, from, 0, 0, width, height, SRCCOPY);
    SelectObject(from, old_from);
    SelectObject(to, old_to);
  }
  if (from != nullptr) DeleteDC(from);
  if (to != nullptr) DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return result;
}

// A copy at w pixels wide and at most h high, the proportions kept; source
// itself when the size stays or scaling fails.
HBITMAP ScaleBitmap(HBITMAP source, int w, int h) {
  BITMAP info = {};
  if (GetObjectW(source, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return source;
  int height = w * info.bmHeight / info.bmWidth;
  if (height > h) height = h;
  if (w <= 0 || height <= 0 || (w == info.bmWidth && height == info.bmHeight)) return source;
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  HBITMAP scaled = bits >= 32 ? ScaleWithImaging(source, w, height) : nullptr;
  if (scaled == nullptr) scaled = ScaleWithStretch(source, info.bmWidth, info.bmHeight, w, height);
  return scaled != nullptr ? scaled : source;
}

// The screen's resolutions; true from 120 dots per inch on, where 100
// pixels would be more than 124.
bool ScreenNeedsScaling(int& dpi_x, int& dpi_y) {
  HDC screen = GetDC(nullptr);
  dpi_x = GetDeviceCaps(screen, LOGPIXELSX);
  dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return 100 * dpi_x / 96 > 124 || 100 * dpi_y / 96 > 124;
}

}  // namespace

void* LoadSideBitmap() {
  static HBITMAP picture = nullptr;
  static bool loaded = false;
  if (loaded) return picture;
  loaded = true;
  picture =
      static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSideBitmap), IMAGE_BITMAP, 0, 0, 0));
  const bool png = picture == nullptr;
  if (png) picture = LoadPngPicture(kSideBitmap);
  if (picture == nullptr) return nullptr;
  BITMAP info = {};
  GetObjectW(picture, sizeof info, &info);
  int dpi_x, dpi_y;
  if (ScreenNeedsScaling(dpi_x, dpi_y)) {
    // The author's larger PNG is the better source; the first one's size
    // still sets the target.
    HBITMAP larger = png ? LoadPngPicture(kSideBitmapLarge) : nullptr;
    if (larger != nullptr) {
      DeleteObject(picture);
      picture = larger;
    }
    HBITMAP scaled = ScaleBitmap(picture, info.bmWidth * dpi_x / 96, info.bmHeight * dpi_y / 96);
    if (scaled != picture) DeleteObject(picture);
    picture = scaled;
  }
  return picture;
}

void ScaleDialogBitmaps(void* dialog) {
  int dpi_x, dpi_y;
  if (!ScreenNeedsScaling(dpi_x, dpi_y)) return;
  HWND child = GetWindow(static_cast<HWND>(dialog), GW_CHILD);
  for (int walked = 0; child != nullptr && walked < 512; ++walked, child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[8];
    if (GetClassNameW(child, name, 8) != 6 || lstrcmpiW(name, L"STATIC") != 0 ||
        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) {
      continue;
    }
    HBITMAP image = reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info;
    if (image == nullptr || GetObjectW(image, sizeof info, &info) == 0) continue;
    HBITMAP scaled = ScaleBitmap(image, info.bmWidth * dpi_x / 96, info.bmHeight * dpi_y / 96);
    // The control gives back the image it had, which nothing uses any more.
    if (scaled != image) DeleteObject(HGDIOBJ(SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(scaled))));
  }
}

void KeepPictureUnmirrored(void* control) {
  HWND window = static_cast<HWND>(control);
  if (window == nullptr || !ProcessLanguageTable().rtl()) return;
  // The mirrored layout would draw the bitmap reversed; where it sits is
  // the parent's business and stays mirrored.
  SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_LAYOUTRTL));
  InvalidateRect(window, nullptr, TRUE);
}

}  // namespace zvx
