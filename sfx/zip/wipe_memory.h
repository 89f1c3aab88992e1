// Clearing key material: stores the compiler may not drop as dead.
#pragma once

#include <cstddef>

namespace zvx {

void WipeMemory(void* buffer, std::size_t n);

}  // namespace zvx
