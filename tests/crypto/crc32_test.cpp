#include "sfx/zip/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace zvx {
namespace {

const Crc32Path kAllPaths[] = {Crc32Path::kBytewise, Crc32Path::kSlicing, Crc32Path::kClmul, Crc32Path::kClmulAvx512};

const char* PathName(Crc32Path p) {
  switch (p) {
    case Crc32Path::kBytewise:
      return "bytewise";
    case Crc32Path::kSlicing:
      return "slicing";
    case Crc32Path::kClmul:
      return "clmul";
    case Crc32Path::kClmulAvx512:
      return "clmul-avx512";
  }
  return "?";
}

std::uint32_t ZipCrc(Crc32Path path, const std::string& s) {
  return ~Crc32UpdateWith(path, 0xFFFFFFFF, s.data(), s.size());
}

// The definition, one bit at a time, without any table: independent of
// every path under test (zlib serves the same role in the peer tests).
std::uint32_t ReferenceUpdate(std::uint32_t crc, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

TEST(Crc32, CheckValues) {
  // A long repetition makes the folding paths take part as well.
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "123456789";
  const std::uint32_t long_crc = ~ReferenceUpdate(0xFFFFFFFF, long_text.data(), long_text.size());
  EXPECT_EQ(~ReferenceUpdate(0xFFFFFFFF, "123456789", 9), 0xCBF43926u);  // the reference itself
  for (Crc32Path path : kAllPaths) {
    SCOPED_TRACE(PathName(path));
    EXPECT_EQ(ZipCrc(path, "123456789"), 0xCBF43926u);
    EXPECT_EQ(ZipCrc(path, "abc"), 0x352441C2u);
    EXPECT_EQ(ZipCrc(path, ""), 0u);
    EXPECT_EQ(ZipCrc(path, long_text), long_crc);
  }
  EXPECT_EQ(~Crc32Update(0xFFFFFFFF, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(~Crc32Update(0xFFFFFFFF, long_text.data(), long_text.size()), long_crc);
}

TEST(Crc32, ByteTable) {
  const std::uint32_t* t = Crc32Table();
  EXPECT_EQ(t[0], 0u);
  EXPECT_EQ(t[1], 0x77073096u);
  EXPECT_EQ(t[128], 0xEDB88320u);
  EXPECT_EQ(t[255], 0x2D02EF8Du);
  // One table step is one byte of the update.
  for (std::uint32_t crc : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    const std::uint8_t b = 0xA7;
    EXPECT_EQ(t[(crc ^ b) & 0xFF] ^ (crc >> 8), Crc32Update(crc, &b, 1));
  }
}

// Every path and the dispatcher against the reference: every length to 300
// at every start offset within 16 bytes, random registers, then long random
// pieces.
TEST(Crc32, PathsMatchTheReference) {
  std::mt19937 rng(2024);
  std::vector<std::uint8_t> data(70000 + 64);
  for (auto& b : data) b = std::uint8_t(rng());
  std::vector<Crc32Path> paths;
  for (Crc32Path path : kAllPaths) {
    if (Crc32PathAvailable(path)) {
      paths.push_back(path);
    } else {
      std::printf("CRC-32 path %s not available here\n", PathName(path));
    }
  }
  auto check = [&](std::size_t offset, std::size_t n) {
    const std::uint32_t init = std::uint32_t(rng());
    const std::uint8_t* p = data.data() + offset;
    const std::uint32_t expected = ReferenceUpdate(init, p, n);
    for (Crc32Path path : paths) {
      ASSERT_EQ(Crc32UpdateWith(path, init, p, n), expected)
          << PathName(path) << ", offset " << offset << " length " << n;
    }
    ASSERT_EQ(Crc32Update(init, p, n), expected) << "dispatcher, offset " << offset << " length " << n;
  };
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n <= 300; ++n) ASSERT_NO_FATAL_FAILURE(check(offset, n));
  }
  for (int round = 0; round < 200; ++round) ASSERT_NO_FATAL_FAILURE(check(rng() % 64, rng() % 70000));
}

TEST(Crc32, PiecesChain) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> data(5000);
  for (auto& b : data) b = std::uint8_t(rng());
  const std::uint32_t whole = Crc32Update(0xFFFFFFFF, data.data(), data.size());
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < data.size();) {
    const std::size_t take = std::min<std::size_t>(data.size() - i, rng() % 700);
    crc = Crc32Update(crc, data.data() + i, take);
    i += take;
  }
  EXPECT_EQ(crc, whole);
}

}  // namespace
}  // namespace zvx
