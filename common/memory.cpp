#include "common/memory.h"

#include <cstdlib>

#include "common/error_reporter.h"

namespace zvx {
namespace {

// Enough for the report: the message, its text and a message box.
constexpr std::size_t kReserveBytes = 64 * 1024;
void* g_reserve = nullptr;
bool g_reporting = false;

}  // namespace

void KeepMemoryReserve() {
  if (g_reserve == nullptr) g_reserve = std::malloc(kReserveBytes);
}

void OutOfMemory() {
  if (!g_reporting) {
    g_reporting = true;
    std::free(g_reserve);
    g_reserve = nullptr;
    ErrorHandler().MemoryError();
  }
  std::_Exit(ExitMemory);
}

void* AllocateMemory(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::size_t(-1) / 2 / size) OutOfMemory();
  // Through the replaceable allocation function, so that a program (or a
  // test) that replaces it sees every block; the programs' own replacement
  // (allocation.cpp) never comes back empty-handed.
  return ::operator new(count * size);
}

void FreeMemory(void* block) noexcept { ::operator delete(block); }

}  // namespace zvx
