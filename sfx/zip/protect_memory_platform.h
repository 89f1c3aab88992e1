// The system side of ProtectMemory (Crypt32 on Windows; nothing on the host).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvx {
namespace platform {

// False when the facility is missing for this direction; otherwise ok tells
// whether the call succeeded.
bool SystemProtectMemory(void* buffer, std::size_t length, bool protect, bool cross_process, bool& ok);
std::uint32_t ProcessId();

}  // namespace platform
}  // namespace zvx
