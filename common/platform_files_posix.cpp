// Host file-system calls with Windows semantics: backslashes separate, the
// extended "\\?\" prefix maps to the plain path (POSIX keeps trailing dots
// and spaces anyway), errors are reported as Windows error codes.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform.h"
#include "common/platform_files.h"
#include "common/strings.h"

namespace zvx {
namespace platform {

namespace {

// Offset of the Unix epoch (1970) from the Windows one (1601) in 100-ns units; ToFileTime adds it
// and FromFileTime takes it away.
constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ULL;

// Running totals behind HostFileCallCount; each counted call bumps its field before doing any
// work, so failed calls are counted too.
HostFileCalls g_calls;

// Turns a Windows-style name into a host path: "\\?\UNC\srv\share\f" becomes "//srv/share/f",
// "\\?\C:\x" becomes "C:/x", and every remaining backslash becomes a slash before UTF-8 encoding.
NarrowString HostPath(const WideString& name) {
  WideString path = name;
  if (path.compare(0, 8, u"\\\\?\\UNC\\") == 0) {
    path = u"//" + path.substr(8);
  } else if (path.compare(0, 4, u"\\\\?\\") == 0) {
    path = path.substr(4);
  }
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  return WideToUtf8(path);
}

// Tells SetErrorFromErrno whether a missing name's folder exists; a name with no slash, or only a
// leading one, counts as having a parent. Example: "a/b/c" checks that "a/b" is a folder.
bool ParentExists(const NarrowString& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == NarrowString::npos || slash == 0) return true;
  struct stat st;
  return stat(path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Records errno as the Windows error a system call would have left.
void SetErrorFromErrno(const NarrowString& path = NarrowString()) {
  std::uint32_t code;
  switch (errno) {
    case ENOENT:
      // A missing leaf in an existing folder is "file not found", while a missing folder on the
      // way is "path not found", the same split Windows makes.
      code = path.empty() || ParentExists(path) ? kErrorFileNotFound : kErrorPathNotFound;
      break;
    case ENOTDIR:
      code = kErrorPathNotFound;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      code = kErrorAccessDenied;
      break;
    case EEXIST:
      code = kErrorAlreadyExists;
      break;
    case EPIPE:
      code = kErrorBrokenPipe;
      break;
    case ENOSPC:
      code = 112;  // ERROR_DISK_FULL
      break;
    case ENAMETOOLONG:
      code = 206;  // ERROR_FILENAME_EXCED_RANGE
      break;
    // Any other errno lands here, ENOTEMPTY from rmdir among them.
    default:
      code = 31;  // ERROR_GEN_FAILURE
      break;
  }
  // On the host SetLastError stores into errno, so from here on errno holds the Windows code; any
  // errno test has to come before this call.
  SetLastError(code);
}

// With neither bit set the file still opens read-only.
int OpenFlags(unsigned access) {
  if ((access & kAccessRead) && (access & kAccessWrite)) return O_RDWR;
  return (access & kAccessWrite) ? O_WRONLY : O_RDONLY;
}

// Example: tv_sec 1 and tv_nsec 250 give 10000000 + 2 + the epoch offset; any part below 100 ns is
// dropped.
std::uint64_t ToFileTime(const struct timespec& t) {
  return std::uint64_t(t.tv_sec) * 10000000ULL + std::uint64_t(t.tv_nsec) / 100 + kUnixEpochIn100ns;
}

struct timespec FromFileTime(std::uint64_t t) {
  // Times before 1970 clamp to the Unix epoch instead of wrapping around.
  const std::uint64_t unix100 = t > kUnixEpochIn100ns ? t - kUnixEpochIn100ns : 0;
  struct timespec ts;
  ts.tv_sec = time_t(unix100 / 10000000ULL);
  ts.tv_nsec = long(unix100 % 10000000ULL) * 100;
  return ts;
}

// Folders get 0x10 and everything else gets 0x20. Read-only (0x1) is added only when no write bit
// is set for owner, group or others, so mode 0444 is read-only and 0644 is not.
std::uint32_t AttributesOf(const struct stat& st) {
  std::uint32_t a = S_ISDIR(st.st_mode) ? 0x10u : 0x20u;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= 0x1u;
  return a;
}

}  // namespace

// The share mode is ignored, because the host keeps no share locks.
FileHandle OpenExisting(const WideString& name, unsigned access, unsigned) {
  ++g_calls.opens;
  const NarrowString path = HostPath(name);
  const int fd = ::open(path.c_str(), OpenFlags(access) | O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno(path);
    return kNoFile;
  }
  // If fstat itself fails, the descriptor is still returned.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // Windows does not open folders as files
    ::close(fd);
    SetLastError(kErrorAccessDenied);
    return kNoFile;
  }
  return fd;
}

FileHandle CreateFileName(const WideString& name, unsigned access, unsigned, bool only_new) {
  ++g_calls.opens;
  // The open below always adds write access, so a read-only request still opens read-write.
  const NarrowString path = HostPath(name);
  struct stat st;
  // Only the replacing mode checks first; with only_new, O_EXCL alone decides.
  if (!only_new && stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (AttributesOf(st) & 0x1u))) {
    SetLastError(kErrorAccessDenied);  // a folder or a read-only file is not replaced
    return kNoFile;
  }
  // O_EXCL fails for any name that exists, a link (even a dangling one) too.
  const int fd = ::open(path.c_str(),
                        OpenFlags(access | kAccessWrite) | O_CREAT | (only_new ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0666);
  // Under only_new, EEXIST becomes kErrorFileExists (80), not the kErrorAlreadyExists (183) that
  // SetErrorFromErrno would give.
  if (fd < 0) {
    if (only_new && errno == EEXIST) {
      SetLastError(kErrorFileExists);
    } else {
      SetErrorFromErrno(path);
    }
    return kNoFile;
  }
  return fd;
}

// The close is counted even when it fails.
bool CloseFile(FileHandle handle) {
  ++g_calls.closes;
  if (::close(int(handle)) == 0) return true;
  SetErrorFromErrno();
  return false;
}

bool ReadOnce(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t& got) {
  // A read at end of file returns true with got 0; n never exceeds size, so it fits in 32 bits.
  const ssize_t n = ::read(int(handle), buffer, size);
  if (n < 0) {
    got = 0;
    SetErrorFromErrno();
    return false;
  }
  got = std::uint32_t(n);
  return true;
}

bool WriteOnce(FileHandle handle, const void* data, std::uint32_t size, std::uint32_t& written) {
  const ssize_t n = ::write(int(handle), data, size);
  if (n < 0) {
    written = 0;
    SetErrorFromErrno();
    return false;
  }
  // written keeps the partial count even when the short write is reported as a failure below.
  written = std::uint32_t(n);
  if (written < size) {  // a short write means the disk is full
    SetLastError(112);
    return false;
  }
  return true;
}

bool SetPointer(FileHandle handle, std::int64_t offset, int origin, std::int64_t& position) {
  ++g_calls.seeks;
  // Any origin other than 0 or 1 is treated as 2, the end.
  const int whence = origin == 0 ? SEEK_SET : (origin == 1 ? SEEK_CUR : SEEK_END);
  const off_t result = ::lseek(int(handle), off_t(offset), whence);
  if (result < 0) {
    SetErrorFromErrno();
    return false;
  }
  position = std::int64_t(result);
  return true;
}

bool SetEnd(FileHandle handle) {
  ++g_calls.changes;
  // Truncates the file to the current position, or extends it with zeros, so the pointer must be
  // placed first.
  const off_t here = ::lseek(int(handle), 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(int(handle), here) != 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

bool Flush(FileHandle handle) {
  ++g_calls.changes;
  return ::fsync(int(handle)) == 0;
}

bool SetTimes(FileHandle handle, const std::uint64_t*, const std::uint64_t* accessed, const std::uint64_t* modified,
              const std::uint32_t* attributes) {
  ++g_calls.changes;
  // The mode is changed before the times, so a failed fchmod leaves the times untouched.
  if (attributes != nullptr) {
    // Only read-only has a POSIX counterpart: the write bits.
    struct stat st;
    if (fstat(int(handle), &st) != 0) {
      SetErrorFromErrno();
      return false;
    }
    // Example: 0644 with read-only asked becomes 0444, and 0444 without it becomes 0644, because
    // clearing adds back only the owner's write bit.
    mode_t mode = st.st_mode & 07777;
    mode = (*attributes & 0x1u) ? mode_t(mode & ~mode_t(0222)) : mode_t(mode | S_IWUSR);
    if (::fchmod(int(handle), mode) != 0) {
      SetErrorFromErrno();
      return false;
    }
  }
  // The host keeps no creation time.
  struct timespec times[2];
  // UTIME_OMIT leaves a time as it is, the host's match for a null pointer.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (accessed != nullptr) times[0] = FromFileTime(*accessed);
  if (modified != nullptr) times[1] = FromFileTime(*modified);
  if (::futimens(int(handle), times) != 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

FileType TypeOf(FileHandle handle) {
  struct stat st;
  if (fstat(int(handle), &st) != 0) return FileType::kUnknown;
  if (S_ISCHR(st.st_mode)) return FileType::kCharacterDevice;
  // Sockets report as pipes; folders, regular files and block devices all fall through to kDisk.
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileType::kPipe;
  return FileType::kDisk;
}

// Descriptors 0 and 1, the POSIX standard input and output.
FileHandle StandardHandle(StdStream stream) { return stream == StdStream::kInput ? 0 : 1; }

bool RemoveLinkName(const WideString& name) {
  ++g_calls.changes;
  const NarrowString path = HostPath(name);
  struct stat st;
  // lstat examines the link itself, never its target.
  if (lstat(path.c_str(), &st) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  // Anything that is not a symbolic link is refused with access denied.
  if (!S_ISLNK(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  return true;
}

bool DeleteFileName(const WideString& name) {
  ++g_calls.changes;
  const NarrowString path = HostPath(name);
  struct stat st;
  // lstat judges a link by its own entry, so unlink below removes the link and leaves its target;
  // a missing name falls through to unlink, which reports not found.
  if (lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (AttributesOf(st) & 0x1u))) {
    SetLastError(kErrorAccessDenied);  // as on Windows: no folders, no read-only files
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  return true;
}

bool RemoveDirectoryName(const WideString& name) {
  ++g_calls.changes;
  const NarrowString path = HostPath(name);
  struct stat st;
  // A link, even one to a folder, is removed with unlink the way a junction would be. rmdir on a
  // folder that is not empty fails with ENOTEMPTY, which reports code 31.
  const bool link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if ((link ? ::unlink(path.c_str()) : ::rmdir(path.c_str())) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  return true;
}

bool GetAttributesAndTime(const WideString& name, std::uint32_t& attributes, std::uint64_t& modified) {
  ++g_calls.queries;
  const NarrowString path = HostPath(name);
  struct stat lst;
  // lstat lets a dangling link still answer true.
  if (lstat(path.c_str(), &lst) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  attributes = AttributesOf(lst);
  modified = ToFileTime(lst.st_mtim);
  if (S_ISLNK(lst.st_mode)) {
    // A link, to a file, a folder or nothing, is a reparse point as on
    // Windows; its time is its target's when it has one.
    struct stat st;
    const bool target = stat(path.c_str(), &st) == 0;
    // Example: a link to a folder gives 0x10|0x400, and a dangling link gives 0x20|0x400; a link
    // never carries the read-only bit.
    attributes = (target && S_ISDIR(st.st_mode) ? 0x10u : 0x20u) | 0x400u;
    if (target) modified = ToFileTime(st.st_mtim);
  }
  return true;
}

bool SetAttributesOf(const WideString& name, std::uint32_t attributes) {
  ++g_calls.changes;
  const NarrowString path = HostPath(name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  // A link has no attributes of its own here; chmod would change its target.
  if (S_ISLNK(st.st_mode)) return true;
  // Only read-only has a POSIX counterpart: the write bits.
  mode_t mode = st.st_mode & 07777;
  // Setting read-only removes all write bits, while clearing it adds only the owner's, so 0555
  // becomes 0755.
  mode = (attributes & 0x1u) ? mode_t(mode & ~mode_t(0222)) : mode_t(mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  return true;
}

bool CreateDirectoryName(const WideString& name) {
  ++g_calls.changes;
  const NarrowString path = HostPath(name);
  // Mode 0777 is narrowed by the process umask; a name that already exists reports
  // kErrorAlreadyExists.
  if (::mkdir(path.c_str(), 0777) != 0) {
    SetErrorFromErrno(path);
    return false;
  }
  return true;
}

FileHandle OpenFolderForTimes(const WideString& name) {
  ++g_calls.opens;
  const NarrowString path = HostPath(name);
  // O_DIRECTORY makes a non-folder fail with ENOTDIR, which reports path not found.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno(path);
    return kNoFile;
  }
  return fd;
}

namespace {

// State for one host scan. A null dir means no entries are left, as for an exact-name search.
// folder keeps its trailing slash, or is empty, so folder + name gives an entry's path, and
// pattern is matched against each entry's name.
struct HostFind {
  DIR* dir;
  NarrowString folder;
  NarrowString pattern;
};

// The find data of one path (a link shows as what it points to, and a link).
bool FillFromPath(const NarrowString& full, const char* leaf, FindData& data) {
  struct stat st;
  // stat follows a link to report its target; when the target is missing, lstat fills in the link
  // itself, so dangling links still appear.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  data.name.clear();
  Utf8ToWide(leaf, data.name);
  // Folders report size 0.
  data.size = S_ISDIR(st.st_mode) ? 0 : std::uint64_t(st.st_size);
  data.attributes = AttributesOf(st);
  struct stat lst;
  if (lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) data.attributes |= 0x400u;
  data.modified = ToFileTime(st.st_mtim);
  data.created = data.modified;
  data.accessed = ToFileTime(st.st_atim);
  return true;
}

bool FillNext(HostFind& find, FindData& data) {
  // A null dir yields no entries, so the first FindNext on an exact-name handle reports no more
  // files.
  while (dirent* e = find.dir != nullptr ? readdir(find.dir) : nullptr) {
    // fnmatch without FNM_PERIOD lets "*" match "." and ".." as well; entries that vanish after
    // readdir are skipped because FillFromPath fails on them.
    if (fnmatch(find.pattern.c_str(), e->d_name, 0) != 0) continue;
    if (!FillFromPath(find.folder + e->d_name, e->d_name, data)) continue;
    return true;
  }
  SetLastError(kErrorNoMoreFiles);
  return false;
}

}  // namespace

FindHandle FindFirst(const WideString& mask, FindData& data) {
  ++g_calls.finds;
  const NarrowString path = HostPath(mask);
  const std::size_t slash = path.find_last_of('/');
  // A "*", "?" or "[" anywhere sends the mask to the folder scan, where fnmatch reads "[" as a
  // bracket expression.
  if (path.find_first_of("*?[") == NarrowString::npos) {
    // One exact name: no need to read the whole folder.
    const NarrowString leaf = slash == NarrowString::npos ? path : path.substr(slash + 1);
    if (!FillFromPath(path, leaf.c_str(), data)) {
      // errno here comes from the lstat in FillFromPath.
      SetErrorFromErrno(path);
      return nullptr;
    }
    // A handle that finds nothing more.
    return new HostFind{nullptr, NarrowString(), NarrowString()};
  }
  auto* find = new HostFind{nullptr, slash == NarrowString::npos ? NarrowString() : path.substr(0, slash + 1),
                            slash == NarrowString::npos ? path : path.substr(slash + 1)};
  find->dir = opendir(find->folder.empty() ? "." : find->folder.c_str());
  if (find->dir == nullptr) {
    // Appending "x" makes ParentExists test the folder itself: for a missing "a/b/" it checks
    // "a/b/x", the stat of "a/b" fails, and the code becomes path not found.
    SetErrorFromErrno(find->folder.empty() ? NarrowString(".") : find->folder + "x");
    delete find;
    return nullptr;
  }
  if (!FillNext(*find, data)) {
    // No match at all is reported as file not found, replacing the no-more-files code that
    // FillNext left.
    SetLastError(kErrorFileNotFound);
    closedir(find->dir);
    delete find;
    return nullptr;
  }
  return find;
}

bool FindNext(FindHandle handle, FindData& data) {
  ++g_calls.finds;
  // handle must be one that FindFirst returned and not null, because it is dereferenced.
  return FillNext(*static_cast<HostFind*>(handle), data);
}

void FindClose(FindHandle handle) {
  // A null handle, which FindFirst returns on failure, is ignored and not counted.
  if (handle == nullptr) return;
  ++g_calls.closes;
  auto* find = static_cast<HostFind*>(handle);
  if (find->dir != nullptr) closedir(find->dir);
  delete find;
}

// Returns the live counters rather than a copy, so reading them before and after a run gives its
// cost.
const HostFileCalls& HostFileCallCount() { return g_calls; }

}  // namespace platform
}  // namespace zvx
