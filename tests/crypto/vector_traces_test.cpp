// The processor paths of AES and SHA-1 hold round keys, message schedules and
// chaining values in vector registers and in stack slots of the compiler's
// choosing. After a call returns, none of it may be left in the registers or
// in the stack below the caller.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sfx/zip/aes.h"
#include "sfx/zip/cpu_features.h"
#include "sfx/zip/sha1.h"

#if defined(__x86_64__) || defined(__i386__)

namespace zvx {
namespace {

using Needle = std::array<std::uint8_t, 16>;

constexpr std::size_t kStackDepth = 24 * 1024;
#if defined(__x86_64__)
constexpr std::size_t kVectorRegisters = 32;
#else
constexpr std::size_t kVectorRegisters = 8;
#endif
constexpr std::size_t kRegisterDumpSize = kVectorRegisters * 64;

// Fills the stack below the caller with a pattern, so that whatever a scan
// finds there afterwards was left by the calls in between.
__attribute__((noinline)) void OverwriteStackBelow() {
  volatile std::uint8_t area[kStackDepth + 4096];
  for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0x5A;
}

// Copies the kStackDepth bytes below the caller's frame, from the top down.
__attribute__((noinline, no_sanitize_address)) void CopyStackBelow(std::uint8_t* out) {
  const volatile std::uint8_t* top = static_cast<const volatile std::uint8_t*>(__builtin_frame_address(0));
  for (std::size_t i = 1; i <= kStackDepth; ++i) out[kStackDepth - i] = top[-std::ptrdiff_t(i)];
}

// The vector registers as the previous call left them (64 bytes each).
__attribute__((noinline, target("avx512f"))) void DumpZmmRegisters(std::uint8_t* out) {
  __asm__ __volatile__(
      "vmovdqu64 %%zmm0, 0(%0)\n\t"
      "vmovdqu64 %%zmm1, 64(%0)\n\t"
      "vmovdqu64 %%zmm2, 128(%0)\n\t"
      "vmovdqu64 %%zmm3, 192(%0)\n\t"
      "vmovdqu64 %%zmm4, 256(%0)\n\t"
      "vmovdqu64 %%zmm5, 320(%0)\n\t"
      "vmovdqu64 %%zmm6, 384(%0)\n\t"
      "vmovdqu64 %%zmm7, 448(%0)\n\t"
#if defined(__x86_64__)
      "vmovdqu64 %%zmm8, 512(%0)\n\t"
      "vmovdqu64 %%zmm9, 576(%0)\n\t"
      "vmovdqu64 %%zmm10, 640(%0)\n\t"
      "vmovdqu64 %%zmm11, 704(%0)\n\t"
      "vmovdqu64 %%zmm12, 768(%0)\n\t"
      "vmovdqu64 %%zmm13, 832(%0)\n\t"
      "vmovdqu64 %%zmm14, 896(%0)\n\t"
      "vmovdqu64 %%zmm15, 960(%0)\n\t"
      "vmovdqu64 %%zmm16, 1024(%0)\n\t"
      "vmovdqu64 %%zmm17, 1088(%0)\n\t"
      "vmovdqu64 %%zmm18, 1152(%0)\n\t"
      "vmovdqu64 %%zmm19, 1216(%0)\n\t"
      "vmovdqu64 %%zmm20, 1280(%0)\n\t"
      "vmovdqu64 %%zmm21, 1344(%0)\n\t"
      "vmovdqu64 %%zmm22, 1408(%0)\n\t"
      "vmovdqu64 %%zmm23, 1472(%0)\n\t"
      "vmovdqu64 %%zmm24, 1536(%0)\n\t"
      "vmovdqu64 %%zmm25, 1600(%0)\n\t"
      "vmovdqu64 %%zmm26, 1664(%0)\n\t"
      "vmovdqu64 %%zmm27, 1728(%0)\n\t"
      "vmovdqu64 %%zmm28, 1792(%0)\n\t"
      "vmovdqu64 %%zmm29, 1856(%0)\n\t"
      "vmovdqu64 %%zmm30, 1920(%0)\n\t"
      "vmovdqu64 %%zmm31, 1984(%0)\n\t"
#endif
      :
      : "r"(out)
      : "memory");
}

__attribute__((noinline, target("sse2"))) void DumpXmmRegisters(std::uint8_t* out) {
  __asm__ __volatile__(
      "movdqu %%xmm0, 0(%0)\n\t"
      "movdqu %%xmm1, 64(%0)\n\t"
      "movdqu %%xmm2, 128(%0)\n\t"
      "movdqu %%xmm3, 192(%0)\n\t"
      "movdqu %%xmm4, 256(%0)\n\t"
      "movdqu %%xmm5, 320(%0)\n\t"
      "movdqu %%xmm6, 384(%0)\n\t"
      "movdqu %%xmm7, 448(%0)\n\t"
#if defined(__x86_64__)
      "movdqu %%xmm8, 512(%0)\n\t"
      "movdqu %%xmm9, 576(%0)\n\t"
      "movdqu %%xmm10, 640(%0)\n\t"
      "movdqu %%xmm11, 704(%0)\n\t"
      "movdqu %%xmm12, 768(%0)\n\t"
      "movdqu %%xmm13, 832(%0)\n\t"
      "movdqu %%xmm14, 896(%0)\n\t"
      "movdqu %%xmm15, 960(%0)\n\t"
#endif
      :
      : "r"(out)
      : "memory");
}

// What one call leaves behind: the vector registers right after it returned
// and the stack its frames used.
struct Traces {
  std::vector<std::uint8_t> registers = std::vector<std::uint8_t>(kRegisterDumpSize);
  std::vector<std::uint8_t> stack = std::vector<std::uint8_t>(kStackDepth);

  // Which needles turn up, by index, as "registers" or "stack" hits.
  std::string Find(const std::vector<Needle>& needles) const {
    std::string found;
    for (std::size_t n = 0; n < needles.size(); ++n) {
      const std::uint8_t* needle = needles[n].data();
      for (std::size_t at = 0; at + 16 <= registers.size(); at += 16) {
        if (std::memcmp(registers.data() + at, needle, 16) == 0) {
          found += " #" + std::to_string(n) + " in register " + std::to_string(at / 64);
          break;
        }
      }
      for (std::size_t at = 0; at + 16 <= stack.size(); ++at) {
        if (std::memcmp(stack.data() + at, needle, 16) == 0) {
          found += " #" + std::to_string(n) + " on the stack";
          break;
        }
      }
    }
    return found;
  }
};

// Runs call between a fresh pattern on the stack and the two snapshots.
template <typename Call>
__attribute__((noinline)) void Capture(Traces& traces, const Call& call) {
  std::uint8_t* registers = traces.registers.data();
  std::uint8_t* stack = traces.stack.data();
  const bool zmm = GetCpuFeatures().avx512f;
  OverwriteStackBelow();
  call();
  if (zmm) {
    DumpZmmRegisters(registers);
  } else {
    DumpXmmRegisters(registers);
  }
  CopyStackBelow(stack);
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = std::uint8_t(rng());
  return v;
}

// Four 32-bit words as one SHA register holds them: the first word on top.
Needle RegisterLayout(const std::uint32_t (&w)[4]) {
  Needle n;
  for (int lane = 0; lane < 4; ++lane) {
    const std::uint32_t v = w[3 - lane];
    for (int b = 0; b < 4; ++b) n[std::size_t(4 * lane + b)] = std::uint8_t(v >> (8 * b));
  }
  return n;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

class AesTraces : public ::testing::TestWithParam<AesPath> {};

TEST_P(AesTraces, NoRoundKeyStaysBehind) {
  const AesPath path = GetParam();
  const CpuFeatures& cpu = GetCpuFeatures();
  if (!cpu.aesni || (path == AesPath::kVaes && !(cpu.vaes && cpu.avx512f))) GTEST_SKIP() << "path not available";
  {
    // A sanitizer build binds its runtime's functions at their first call,
    // through a resolver that saves every vector register far below the
    // path's stack; that happens once per process and not at all in the
    // shipped builds, so a call with a throwaway key comes first.
    const std::vector<std::uint8_t> other = RandomBytes(32, 99);
    AesCipher warm;
    ASSERT_TRUE(warm.SetEncryptKey(other.data(), 256, path));
    std::uint8_t block[16 * 45] = {};
    warm.EncryptBlocks(block, sizeof block, block);
  }
  for (unsigned bits : {128u, 192u, 256u}) {
    SCOPED_TRACE(bits);
    const std::vector<std::uint8_t> key = RandomBytes(bits / 8, bits);
    auto aes = std::make_unique<AesCipher>();
    ASSERT_TRUE(aes->SetEncryptKey(key.data(), bits, path));
    std::vector<Needle> round_keys(std::size_t(aes->rounds) + 1);
    for (std::size_t r = 0; r < round_keys.size(); ++r) std::memcpy(round_keys[r].data(), aes->round_keys + 16 * r, 16);
    // 45 blocks: the wide loop, the four-block loop and the one-block tail.
    const std::vector<std::uint8_t> in = RandomBytes(45 * 16, 7);
    std::vector<std::uint8_t> out(in.size());
    Traces traces;
    Capture(traces, [&] { aes->EncryptBlocks(in.data(), in.size(), out.data()); });
    EXPECT_EQ(traces.Find(round_keys), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Aes, AesTraces, ::testing::Values(AesPath::kAesNi, AesPath::kVaes),
                         [](const ::testing::TestParamInfo<AesPath>& p) {
                           return std::string(p.param == AesPath::kAesNi ? "AesNi" : "Vaes");
                         });

TEST(Sha1Traces, NoMessageScheduleStaysBehind) {
  if (!Sha1PathAvailable(Sha1Path::kShaNi)) GTEST_SKIP() << "no SHA extensions";
  Sha1SelectPath(Sha1Path::kShaNi);
  // A key block as HMAC hashes it: the message words of all 80 rounds.
  const std::vector<std::uint8_t> block = RandomBytes(64, 3);
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = Be32(block.data() + 4 * t);
  for (int t = 16; t < 80; ++t) {
    const std::uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  std::vector<Needle> schedule;
  for (int g = 0; g < 20; ++g) schedule.push_back(RegisterLayout({w[4 * g], w[4 * g + 1], w[4 * g + 2], w[4 * g + 3]}));

  auto state = std::make_unique<Sha1State>();
  Sha1Init(*state);
  Traces traces;
  Capture(traces, [&] { Sha1Update(*state, block.data(), block.size()); });
  EXPECT_EQ(traces.Find(schedule), "");
}

TEST(Sha1Traces, NoPbkdf2StateStaysBehind) {
  if (!Sha1PathAvailable(Sha1Path::kShaNi)) GTEST_SKIP() << "no SHA extensions";
  Sha1SelectPath(Sha1Path::kShaNi);
  const std::string password = "correct horse battery staple";
  const std::vector<std::uint8_t> salt = RandomBytes(16, 5);
  constexpr std::uint32_t kIterations = 50;
  // Two output blocks, so the two-lane loop runs. U_c = T_c ^ T_(c-1).
  std::vector<std::uint8_t> t_last(40), t_before(40);
  Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), kIterations - 1, t_before.data(), 40);
  std::vector<Needle> secrets;
  Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), kIterations, t_last.data(), 40);
  for (std::size_t lane = 0; lane < 2; ++lane) {
    std::uint32_t t[4], u[4];
    for (std::size_t i = 0; i < 4; ++i) {
      t[i] = Be32(t_last.data() + 20 * lane + 4 * i);
      u[i] = t[i] ^ Be32(t_before.data() + 20 * lane + 4 * i);
    }
    secrets.push_back(RegisterLayout(t));
    secrets.push_back(RegisterLayout(u));
  }

  auto out = std::make_unique<std::array<std::uint8_t, 40>>();
  Traces traces;
  Capture(traces, [&] {
    Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), kIterations, out->data(), 40);
  });
  ASSERT_EQ(std::memcmp(out->data(), t_last.data(), 40), 0);
  EXPECT_EQ(traces.Find(secrets), "");
}

}  // namespace
}  // namespace zvx

#endif
