#include "sfx/zip/wipe_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace zvx {
namespace {

TEST(WipeMemory, ClearsExactlyTheRange) {
  for (std::size_t n : {0, 1, 15, 16, 17, 100}) {
    std::uint8_t buffer[128];
    std::memset(buffer, 0xA5, sizeof buffer);
    WipeMemory(buffer + 8, n);
    // Read back through volatile so the check itself cannot be folded away.
    const volatile std::uint8_t* v = buffer;
    for (std::size_t i = 0; i < sizeof buffer; ++i) {
      const bool inside = i >= 8 && i < 8 + n;
      ASSERT_EQ(v[i], inside ? 0 : 0xA5) << "n " << n << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace zvx
