// The platform layer's file-system calls, one system call each, with
// Windows semantics and Windows error codes. The policies (extended-path
// retry, read and write error handling) are built on top, in portable code.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace zvx {
namespace platform {

// System error codes the portable code tests for (Windows values; the host
// maps errno onto them).
enum : std::uint32_t {
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorNoMoreFiles = 18,
  kErrorLockViolation = 33,
  kErrorFileExists = 80,
  kErrorBrokenPipe = 109,
  kErrorAlreadyExists = 183,
};

// Whether a plain name loses a dot or space that ends one of its components
// (Windows does; POSIX keeps names as given).
#ifdef _WIN32
constexpr bool kPlainNamesLoseTrailingDots = true;
#else
constexpr bool kPlainNamesLoseTrailingDots = false;
#endif

using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

enum FileAccess : unsigned { kAccessRead = 1, kAccessWrite = 2 };
enum FileShare : unsigned { kShareRead = 1, kShareWrite = 2 };
enum class FileType { kDisk, kCharacterDevice, kPipe, kUnknown };
enum class StdStream { kInput, kOutput };

// CreateFileW with OPEN_EXISTING and sequential scanning.
FileHandle OpenExisting(const WideString& name, unsigned access, unsigned share);
// CreateFileW with CREATE_ALWAYS, or with CREATE_NEW when only_new: then
// anything under the name (a link too, never followed) fails the call with
// kErrorFileExists.
FileHandle CreateFileName(const WideString& name, unsigned access, unsigned share, bool only_new);
bool CloseFile(FileHandle handle);
// One read; false on failure (LastError tells why).
bool ReadOnce(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t& got);
bool WriteOnce(FileHandle handle, const void* data, std::uint32_t size, std::uint32_t& written);
// origin: 0 start, 1 current, 2 end. Gives the new position.
bool SetPointer(FileHandle handle, std::int64_t offset, int origin, std::int64_t& position);
bool SetEnd(FileHandle handle);
bool Flush(FileHandle handle);
// Times in the system's 100-ns unit since 1601; null leaves a time unchanged.
// attributes, when given, replace the file's in the same call (0: none);
// false then also where the system has no such call.
bool SetTimes(FileHandle handle, const std::uint64_t* created, const std::uint64_t* accessed,
              const std::uint64_t* modified, const std::uint32_t* attributes = nullptr);
FileType TypeOf(FileHandle handle);
FileHandle StandardHandle(StdStream stream);

// Deletes a symbolic link or junction itself; fails for anything else, and
// where the system would reach the link's target instead.
bool RemoveLinkName(const WideString& name);
bool DeleteFileName(const WideString& name);
bool RemoveDirectoryName(const WideString& name);
// GetFileAttributesExW: attributes and last-write time of what stands under
// the name (a link itself, not its target); false when nothing does.
bool GetAttributesAndTime(const WideString& name, std::uint32_t& attributes, std::uint64_t& modified);
bool SetAttributesOf(const WideString& name, std::uint32_t attributes);
bool CreateDirectoryName(const WideString& name);
// A folder opened for writing its times (FILE_FLAG_BACKUP_SEMANTICS).
FileHandle OpenFolderForTimes(const WideString& name);

struct FindData {
  WideString name;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  std::uint64_t modified = 0, created = 0, accessed = 0;  // 100-ns units since 1601
};
using FindHandle = void*;
// FindFirstFileW / FindNextFileW / FindClose.
FindHandle FindFirst(const WideString& mask, FindData& data);
bool FindNext(FindHandle handle, FindData& data);
void FindClose(FindHandle handle);

#ifndef _WIN32
// The host's count of the calls above that reach the file system, by kind;
// reads and writes of data are not counted. Tests weigh an extraction's
// cost per file with it.
struct HostFileCalls {
  std::uint64_t opens = 0;    // files and folders opened or created
  std::uint64_t finds = 0;    // folder scans, first and next
  std::uint64_t queries = 0;  // attributes and times by name
  std::uint64_t changes = 0;  // times, attributes, ends, deletions, folders made
  std::uint64_t closes = 0;   // handles closed
  std::uint64_t seeks = 0;
};
const HostFileCalls& HostFileCallCount();
#endif

}  // namespace platform
}  // namespace zvx
