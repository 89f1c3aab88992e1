// The system side of ProtectMemory (Crypt32 on Windows; nothing on the host).
#pragma once

#include <cstdint>

#include "sfx/zip/protected_password.h"

namespace zvx {
namespace platform {

// Looks the system's functions up (each null when missing); called once.
MemoryProtection SystemMemoryProtection();
std::uint32_t ProcessId();
// The logon session: shared by the processes of one run, the elevated child included.
std::uint32_t SessionId();

}  // namespace platform
}  // namespace zvx
