// The host has no memory protection facility: the scrambling fallback serves.
#include <unistd.h>

#include "sfx/zip/protect_memory_platform.h"

namespace zvx {
namespace platform {

MemoryProtection SystemMemoryProtection() { return MemoryProtection(); }
std::uint32_t ProcessId() { return std::uint32_t(getpid()); }
std::uint32_t SessionId() { return std::uint32_t(getsid(0)); }

}  // namespace platform
}  // namespace zvx
