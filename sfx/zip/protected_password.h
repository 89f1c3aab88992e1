// A password held encrypted in memory with the system's memory protection,
// so that a dump of the process does not show it in the clear.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace zvx {

// Protects (or unprotects) a buffer in place; length is rounded down to a
// multiple of 16. Without the system facility a scrambling serves instead.
// The cross-process form can be undone by another process of the same
// session. A failing system call wipes the buffer and ends the run with exit
// code 2.
void ProtectMemory(void* buffer, std::size_t length, bool protect, bool cross_process);
// The fallback scrambling: XOR with bytes derived from the process id (the
// session for the cross-process form) and each byte's index; its own inverse.
// It keeps the clear text out of a casual look at a dump, no more: anyone who
// can read the memory can undo it.
void ScrambleForProcess(void* buffer, std::size_t length, bool cross_process);

// The system's memory protection: one function per direction, each false
// (with the system's error set) when the call fails.
struct MemoryProtection {
  using Function = bool (*)(void* buffer, std::uint32_t length, bool cross_process);
  Function protect = nullptr;
  Function unprotect = nullptr;
};
// What this process protects with, chosen once: the system's functions when
// both directions are there, none (the fallback for both) otherwise.
MemoryProtection ProcessMemoryProtection();
// Tests: replaces the process's choice, by the same rule.
void SetProcessMemoryProtection(const MemoryProtection& protection);

class ProtectedPassword {
 public:
  static constexpr std::size_t kUnits = 512;  // 511 units and the terminator

  ProtectedPassword() = default;
  ProtectedPassword(const ProtectedPassword&) = default;
  ProtectedPassword& operator=(const ProtectedPassword&) = default;
  ~ProtectedPassword() { Clear(); }

  // Clears first; an empty text leaves it clear. Longer texts are cut.
  void Set(const char16_t* text);
  void Set(const WideString& text) { Set(text.c_str()); }
  // Fills buffer (kUnits units) with the text, empty when none is set. The
  // caller wipes its copy when done.
  void Get(char16_t* buffer) const;
  void Clear();
  bool IsSet() const { return is_set_; }

 private:
  char16_t buffer_[kUnits] = {};
  bool is_set_ = false;
};

}  // namespace zvx
