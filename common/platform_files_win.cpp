/*
 * Windows versions of the platform file calls. Most functions pass straight to one Win32 call and
 * leave any error in the thread's last-error value. FileHandle and HANDLE convert in both
 * directions through H and F, and the access and share bits become their Win32 flags.
 * SetFileInformationByHandle is looked up once and shared by two callers: SetTimes uses it to
 * write attributes and times together, and RemoveLinkName uses it to delete an open link. Find
 * handles are the raw Win32 ones, and Fill copies each WIN32_FIND_DATAW into a FindData.
 */
#include <windows.h>

#include "common/platform_files.h"
#include "common/win_text.h"

namespace zvx {
namespace platform {

namespace {

// FileHandle and HANDLE pass back and forth through reinterpret_cast, and F turns
// INVALID_HANDLE_VALUE into kNoFile.
HANDLE H(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle F(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle); }

// Access 0 asks for neither read nor write.
DWORD Access(unsigned access) {
  return ((access & kAccessRead) ? GENERIC_READ : 0) | ((access & kAccessWrite) ? GENERIC_WRITE : 0);
}
DWORD Share(unsigned share) {
  return ((share & kShareRead) ? FILE_SHARE_READ : 0) | ((share & kShareWrite) ? FILE_SHARE_WRITE : 0);
}

// Example: high 1 and low 5 give 0x100000005.
std::uint64_t FromFileTime(const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

using SetInfoCall = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
// Looked up at run time, once: older systems lack it.
SetInfoCall g_set_info;
// Set once the lookup has run, so a missing function is not searched for again on every call.
bool g_set_info_looked_up;
SetInfoCall SetFileInformation() {
  if (!g_set_info_looked_up) {
    g_set_info = reinterpret_cast<SetInfoCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle")));
    g_set_info_looked_up = true;
  }
  return g_set_info;
}

// The size joins its two 32-bit halves the same way FromFileTime does.
void Fill(const WIN32_FIND_DATAW& w, FindData& data) {
  data.name = FromWinText(w.cFileName);
  data.size = (std::uint64_t(w.nFileSizeHigh) << 32) | w.nFileSizeLow;
  data.attributes = w.dwFileAttributes;
  data.modified = FromFileTime(w.ftLastWriteTime);
  data.created = FromFileTime(w.ftCreationTime);
  data.accessed = FromFileTime(w.ftLastAccessTime);
}

}  // namespace

FileHandle OpenExisting(const WideString& name, unsigned access, unsigned share) {
  return F(CreateFileW(WinText(name), Access(access), Share(share), nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       nullptr));
}

FileHandle CreateFileName(const WideString& name, unsigned access, unsigned share, bool only_new) {
  return F(CreateFileW(WinText(name), Access(access), Share(share), nullptr, only_new ? CREATE_NEW : CREATE_ALWAYS, 0,
                       nullptr));
}

bool CloseFile(FileHandle handle) { return CloseHandle(H(handle)) != FALSE; }

bool ReadOnce(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t& got) {
  DWORD n = 0;
  const BOOL ok = ReadFile(H(handle), buffer, size, &n, nullptr);
  // got takes the count ReadFile reports even when it fails; at end of file ReadFile succeeds with
  // 0.
  got = n;
  return ok != FALSE;
}

bool WriteOnce(FileHandle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
  DWORD n = 0;
  const BOOL ok = WriteFile(H(handle), data, size, &n, nullptr);
  // A call that succeeds with fewer bytes than asked still returns true here.
  written = n;
  return ok != FALSE;
}

bool SetPointer(FileHandle handle, std::int64_t offset, int origin, std::int64_t& position) {
  // Example: offset 0x100000005 passes high 1 and low 5; SetFilePointer writes the new position's
  // high half back into high.
  LONG high = LONG(offset >> 32);
  const DWORD method = origin == 0 ? FILE_BEGIN : (origin == 1 ? FILE_CURRENT : FILE_END);
  ::SetLastError(0);
  const DWORD low = SetFilePointer(H(handle), LONG(offset & 0xFFFFFFFF), &high, method);
  // 0xFFFFFFFF is a valid low half: only an error code makes it a failure.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  // high goes through uint32 so that a set sign bit cannot spread into the low half when the two
  // are joined.
  position = std::int64_t((std::uint64_t(std::uint32_t(high)) << 32) | low);
  return true;
}

bool SetEnd(FileHandle handle) { return SetEndOfFile(H(handle)) != FALSE; }
bool Flush(FileHandle handle) { return FlushFileBuffers(H(handle)) != FALSE; }

bool SetTimes(FileHandle handle, const std::uint64_t* created, const std::uint64_t* accessed,
              const std::uint64_t* modified, const std::uint32_t* attributes) {
  if (attributes != nullptr) {
    // One call for both; a time of 0 stays unchanged, as a null one does below.
    const SetInfoCall set_info = SetFileInformation();
    // Without SetFileInformationByHandle there is no way to set attributes and times together, so
    // the call fails with ERROR_CALL_NOT_IMPLEMENTED.
    if (set_info == nullptr) {
      ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return false;
    }
    FILE_BASIC_INFO info = {};
    info.CreationTime.QuadPart = created != nullptr ? LONGLONG(*created) : 0;
    info.LastAccessTime.QuadPart = accessed != nullptr ? LONGLONG(*accessed) : 0;
    info.LastWriteTime.QuadPart = modified != nullptr ? LONGLONG(*modified) : 0;
    // 0 here would leave the attributes as they are.
    info.FileAttributes = *attributes != 0 ? *attributes : FILE_ATTRIBUTE_NORMAL;
    return set_info(H(handle), FileBasicInfo, &info, sizeof info) != FALSE;
  }
  FILETIME c, a, m;
  // Turns an optional time into a FILETIME in caller storage; null stays null, which SetFileTime
  // treats as leaving that time alone.
  auto to = [](const std::uint64_t* v, FILETIME& t) -> FILETIME* {
    if (v == nullptr) return nullptr;
    t.dwLowDateTime = DWORD(*v & 0xFFFFFFFF);
    t.dwHighDateTime = DWORD(*v >> 32);
    return &t;
  };
  return SetFileTime(H(handle), to(created, c), to(accessed, a), to(modified, m)) != FALSE;
}

FileType TypeOf(FileHandle handle) {
  // FILE_TYPE_UNKNOWN and any other type land on kUnknown.
  switch (GetFileType(H(handle))) {
    case FILE_TYPE_DISK:
      return FileType::kDisk;
    case FILE_TYPE_CHAR:
      return FileType::kCharacterDevice;
    case FILE_TYPE_PIPE:
      return FileType::kPipe;
    default:
      return FileType::kUnknown;
  }
}

FileHandle StandardHandle(StdStream stream) {
  // When there is no standard handle, GetStdHandle gives null, and F passes that through as 0
  // rather than kNoFile.
  return F(GetStdHandle(stream == StdStream::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE));
}

bool RemoveLinkName(const WideString& name) {
  // Opened as the link itself; a system that opened the target instead
  // (the handle shows no reparse point) is refused, or deleting would remove
  // what the link points to.
  HANDLE h = CreateFileW(WinText(name), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // The error from the open stays as LastError.
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool removed = false;
  // A handle with no reparse point means the target was opened, so nothing is deleted.
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const SetInfoCall set_info = SetFileInformation();
    if (set_info != nullptr) {
      // Marks the open entry for deletion; it goes once h is closed below.
      FILE_DISPOSITION_INFO disposition = {TRUE};
      removed = set_info(h, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
    } else {
      // The handle is closed first so that it does not block RemoveDirectoryW or DeleteFileW.
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      // These remove a junction itself, never its target.
      removed = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(WinText(name)) != FALSE
                                                                        : DeleteFileW(WinText(name)) != FALSE;
    }
  } else {
    ::SetLastError(ERROR_ACCESS_DENIED);
  }
  // Saving the error across CloseHandle keeps the cause of the failure instead of the result of
  // the close.
  const DWORD error = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  ::SetLastError(error);
  return removed;
}

bool DeleteFileName(const WideString& name) { return DeleteFileW(WinText(name)) != FALSE; }
bool RemoveDirectoryName(const WideString& name) { return RemoveDirectoryW(WinText(name)) != FALSE; }
bool GetAttributesAndTime(const WideString& name, std::uint32_t& attributes, std::uint64_t& modified) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WinText(name), GetFileExInfoStandard, &data)) return false;
  attributes = data.dwFileAttributes;
  modified = FromFileTime(data.ftLastWriteTime);
  return true;
}
bool SetAttributesOf(const WideString& name, std::uint32_t attributes) {
  return SetFileAttributesW(WinText(name), attributes) != FALSE;
}
bool CreateDirectoryName(const WideString& name) { return CreateDirectoryW(WinText(name), nullptr) != FALSE; }

FileHandle OpenFolderForTimes(const WideString& name) {
  // SetFileTime needs write access, and backup semantics let CreateFileW open a folder.
  return F(CreateFileW(WinText(name), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

FindHandle FindFirst(const WideString& mask, FindData& data) {
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(WinText(mask), &w);
  // INVALID_HANDLE_VALUE becomes null, the one failure value that FindClose checks for.
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  Fill(w, data);
  return h;
}

bool FindNext(FindHandle handle, FindData& data) {
  WIN32_FIND_DATAW w;
  // At the end of the folder, FindNextFileW fails with ERROR_NO_MORE_FILES, left in LastError.
  if (!FindNextFileW(static_cast<HANDLE>(handle), &w)) return false;
  Fill(w, data);
  return true;
}

void FindClose(FindHandle handle) {
  if (handle != nullptr) ::FindClose(static_cast<HANDLE>(handle));
}

}  // namespace platform
}  // namespace zvx
