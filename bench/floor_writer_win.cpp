// The floor of an installer's extraction: writes a tree held in memory and
// does nothing else a file needs (create, write, set the times, close; each
// folder created once). Usage: floor_writer BLOB DEST
//
// BLOB (made by bench/make_floor_blob.py), little-endian records:
//   u8 kind (1 folder, 0 file), u32 name bytes, UTF-16 name (relative, "\"),
//   u64 modification time (FILETIME), u64 size, data (files only).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool ReadWholeFile(const wchar_t* path, std::uint8_t*& data, std::uint64_t& size) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length;
  bool ok = GetFileSizeEx(file, &length) != 0;
  size = ok ? std::uint64_t(length.QuadPart) : 0;
  data = ok ? static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) : nullptr;
  ok = data != nullptr;
  for (std::uint64_t done = 0; ok && done < size;) {
    DWORD got = 0;
    const DWORD want = DWORD(size - done > (1u << 30) ? (1u << 30) : size - done);
    ok = ReadFile(file, data + done, want, &got, nullptr) && got != 0;
    done += got;
  }
  CloseHandle(file);
  return ok;
}

template <typename T>
T Take(const std::uint8_t*& p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  std::uint8_t* blob = nullptr;
  std::uint64_t blob_size = 0;
  if (!ReadWholeFile(argv[1], blob, blob_size)) return 3;
  std::wstring base = argv[2];
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  CreateDirectoryW(base.c_str(), nullptr);

  const std::uint8_t* p = blob;
  const std::uint8_t* end = blob + blob_size;
  std::wstring path;
  int failures = 0;
  while (p < end) {
    const std::uint8_t kind = Take<std::uint8_t>(p);
    const std::uint32_t name_bytes = Take<std::uint32_t>(p);
    path.assign(base);
    path.append(reinterpret_cast<const wchar_t*>(p), name_bytes / 2);
    p += name_bytes;
    FILETIME modified;
    const std::uint64_t time = Take<std::uint64_t>(p);
    modified.dwLowDateTime = DWORD(time);
    modified.dwHighDateTime = DWORD(time >> 32);
    const std::uint64_t size = Take<std::uint64_t>(p);
    if (kind == 1) {
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) ++failures;
      continue;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ++failures;
      p += size;
      continue;
    }
    for (std::uint64_t done = 0; done < size;) {
      DWORD wrote = 0;
      const DWORD want = DWORD(size - done > (1u << 30) ? (1u << 30) : size - done);
      if (!WriteFile(file, p + done, want, &wrote, nullptr) || wrote == 0) {
        ++failures;
        break;
      }
      done += wrote;
    }
    SetFileTime(file, nullptr, nullptr, &modified);
    CloseHandle(file);
    p += size;
  }
  return failures == 0 ? 0 : 1;
}
