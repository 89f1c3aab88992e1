// Allocation that never returns empty-handed: a request that cannot be met
// ends the process with the memory report and exit code 8.
#pragma once

#include <cstddef>

namespace zvx {

// Frees the reserve, gives the memory report and ends the process with
// ExitMemory. A failure while reporting ends it at once.
[[noreturn]] void OutOfMemory();

// Sets aside the memory the report needs once the heap is exhausted.
void KeepMemoryReserve();

// count elements of size bytes each; a product that overflows is out of memory.
void* AllocateMemory(std::size_t count, std::size_t size);
void FreeMemory(void* block) noexcept;

}  // namespace zvx
