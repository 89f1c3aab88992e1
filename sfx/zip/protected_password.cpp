#include "sfx/zip/protected_password.h"

#include "common/error_reporter.h"
#include "common/platform.h"
#include "common/strings.h"
#include "sfx/zip/protect_memory_platform.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

void ScrambleForProcess(void* buffer, std::size_t length, bool cross_process) {
  // The cross-process form must come undone in the run's other process (the
  // elevated child), so it keys on what both share instead of the process id.
  const std::uint32_t key = cross_process ? platform::SessionId() ^ 0x6A09E667u : platform::ProcessId();
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; ++i) {
    // A cheap mix of the key and the index; only needs to be reversible.
    std::uint32_t x = key * 0x9E3779B1u ^ std::uint32_t(i) * 0x85EBCA6Bu;
    x ^= x >> 15;
    x *= 0xC2B2AE35u;
    x ^= x >> 13;
    bytes[i] ^= static_cast<unsigned char>(x ^ (x >> 8) ^ 0x5A);
  }
}

namespace {

// Protected one way, a buffer must come back the same way: the system's
// functions only when both directions are there, the fallback otherwise.
MemoryProtection BothOrNeither(const MemoryProtection& functions) {
  return functions.protect != nullptr && functions.unprotect != nullptr ? functions : MemoryProtection();
}

MemoryProtection& Chosen() {
  static MemoryProtection chosen = BothOrNeither(platform::SystemMemoryProtection());
  return chosen;
}

}  // namespace

MemoryProtection ProcessMemoryProtection() { return Chosen(); }

void SetProcessMemoryProtection(const MemoryProtection& protection) { Chosen() = BothOrNeither(protection); }

void ProtectMemory(void* buffer, std::size_t length, bool protect, bool cross_process) {
  length &= ~std::size_t(15);
  const MemoryProtection& functions = Chosen();
  if (functions.protect == nullptr) {
    ScrambleForProcess(buffer, length, cross_process);
    return;
  }
  const MemoryProtection::Function fn = protect ? functions.protect : functions.unprotect;
  if (!fn(buffer, std::uint32_t(length), cross_process)) {
    // Whatever the failed call left is not to be kept, least of all a clear text.
    const std::uint32_t error = platform::LastError();
    WipeMemory(buffer, length);
    platform::SetLastError(error);
    ErrorHandler().General(protect ? u"CryptProtectMemory failed" : u"CryptUnprotectMemory failed");
    ErrorHandler().Exit(ExitFatal);
  }
}

void ProtectedPassword::Set(const char16_t* text) {
  Clear();
  if (text == nullptr || text[0] == 0) return;
  CopyBounded(buffer_, text, kUnits);
  ProtectMemory(buffer_, sizeof buffer_, true, false);
  is_set_ = true;
}

void ProtectedPassword::Get(char16_t* buffer) const {
  if (!is_set_) {
    buffer[0] = 0;
    return;
  }
  for (std::size_t i = 0; i < kUnits; ++i) buffer[i] = buffer_[i];
  ProtectMemory(buffer, kUnits * sizeof(char16_t), false, false);
  buffer[kUnits - 1] = 0;
}

void ProtectedPassword::Clear() {
  WipeMemory(buffer_, sizeof buffer_);
  is_set_ = false;
}

}  // namespace zvx
