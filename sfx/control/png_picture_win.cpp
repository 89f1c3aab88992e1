// GDI+ decodes the PNG. It is loaded from the system folder only when a PNG
// picture is asked for, and called through its flat interface: modules
// without PNG pictures neither load nor import it.
#include "sfx/control/png_picture_win.h"

#include <objidl.h>
#include <windows.h>

#include "common/strings.h"
#include "common/system_library.h"

namespace zvx {

namespace {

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

}  // namespace

void* LoadPngPicture(int id) {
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
  return picture;
}

}  // namespace zvx
