#include "sfx/zip/protected_password.h"

#include "common/error_reporter.h"
#include "common/strings.h"
#include "sfx/zip/protect_memory_platform.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

void ScrambleForProcess(void* buffer, std::size_t length) {
  const std::uint32_t pid = platform::ProcessId();
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; ++i) {
    // A cheap mix of the process id and the index; only needs to be reversible.
    std::uint32_t x = pid * 0x9E3779B1u ^ std::uint32_t(i) * 0x85EBCA6Bu;
    x ^= x >> 15;
    x *= 0xC2B2AE35u;
    x ^= x >> 13;
    bytes[i] ^= static_cast<unsigned char>(x ^ (x >> 8) ^ 0x5A);
  }
}

void ProtectMemory(void* buffer, std::size_t length, bool protect, bool cross_process) {
  length &= ~std::size_t(15);
  bool ok = true;
  if (!platform::SystemProtectMemory(buffer, length, protect, cross_process, ok)) {
    ScrambleForProcess(buffer, length);
    return;
  }
  if (!ok) {
    ErrorHandler().General(protect ? u"CryptProtectMemory failed" : u"CryptUnprotectMemory failed");
    ErrorHandler().Exit(ExitFatal);
  }
}

void ProtectedPassword::Set(const char16_t* text) {
  Clear();
  if (text == nullptr || text[0] == 0) return;
  is_set_ = true;
  CopyBounded(buffer_, text, kUnits);
  ProtectMemory(buffer_, sizeof buffer_, true, false);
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
