// The host has no memory protection facility: the scrambling fallback serves.
#include <unistd.h>

#include "sfx/zip/protect_memory_platform.h"

namespace zvx {
namespace platform {

bool SystemProtectMemory(void*, std::size_t, bool, bool, bool&) { return false; }
std::uint32_t ProcessId() { return std::uint32_t(getpid()); }

}  // namespace platform
}  // namespace zvx
