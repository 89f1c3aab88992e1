// GDI+ decodes the PNG. It is loaded from the system folder only when a PNG
// picture is asked for, and called through its flat interface: modules
// without PNG pictures neither load nor import it.
#include "sfx/control/png_picture_win.h"

#include <windows.h>
#include <objidl.h>

#include "common/system_library.h"

namespace zvx {

namespace {

struct GdiplusInput {
  UINT32 version;
  void* debug_callback;
  BOOL no_background_thread;
  BOOL no_external_codecs;
};

using StartupFn = int(WINAPI*)(ULONG_PTR*, const GdiplusInput*, void*);
using ShutdownFn = void(WINAPI*)(ULONG_PTR);
using FromStreamFn = int(WINAPI*)(IStream*, void**);
using ToBitmapFn = int(WINAPI*)(void*, HBITMAP*, DWORD);
using DisposeFn = int(WINAPI*)(void*);

template <typename Fn>
Fn Entry(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

constexpr DWORD kWhite = 0xFFFFFFFF;  // ARGB of the background under transparent pixels

}  // namespace

void* LoadPngPicture(int id) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), L"PNG");
  const DWORD size = found != nullptr ? SizeofResource(self, found) : 0;
  const void* bytes = size != 0 ? LockResource(LoadResource(self, found)) : nullptr;
  if (bytes == nullptr) return nullptr;
  HMODULE gdiplus = static_cast<HMODULE>(LoadSystemLibrary(u"gdiplus.dll"));
  if (gdiplus == nullptr) return nullptr;
  const auto startup = Entry<StartupFn>(gdiplus, "GdiplusStartup");
  const auto shutdown = Entry<ShutdownFn>(gdiplus, "GdiplusShutdown");
  const auto from_stream = Entry<FromStreamFn>(gdiplus, "GdipCreateBitmapFromStream");
  const auto to_bitmap = Entry<ToBitmapFn>(gdiplus, "GdipCreateHBITMAPFromBitmap");
  const auto dispose = Entry<DisposeFn>(gdiplus, "GdipDisposeImage");
  if (startup == nullptr || shutdown == nullptr || from_stream == nullptr || to_bitmap == nullptr ||
      dispose == nullptr)
    return nullptr;
  // The stream owns its copy of the bytes and frees it on release.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  void* copy = memory != nullptr ? GlobalLock(memory) : nullptr;
  if (copy == nullptr) {
    if (memory != nullptr) GlobalFree(memory);
    return nullptr;
  }
  CopyMemory(copy, bytes, size);
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return nullptr;
  }
  HBITMAP picture = nullptr;
  ULONG_PTR token = 0;
  const GdiplusInput input = {1, nullptr, FALSE, FALSE};
  if (startup(&token, &input, nullptr) == 0) {
    void* image = nullptr;
    if (from_stream(stream, &image) == 0) {
      if (to_bitmap(image, &picture, kWhite) != 0) picture = nullptr;
      dispose(image);
    }
    shutdown(token);
  }
  stream->Release();
  return picture;
}

}  // namespace zvx
