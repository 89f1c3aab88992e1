// Which instruction paths a build offers: a generic build runs the portable
// code everywhere, an x86 build finds what the processor reports.
#include <gtest/gtest.h>

#include "sfx/zip/aes.h"
#include "sfx/zip/cpu_features.h"
#include "sfx/zip/crc32.h"
#include "sfx/zip/sha1.h"

namespace zvx {
namespace {

#if defined(ZVX_GENERIC_ONLY)

TEST(ProcessorPaths, GenericBuildTakesThePortablePathEverywhere) {
  const CpuFeatures& cpu = GetCpuFeatures();
  EXPECT_FALSE(cpu.pclmulqdq || cpu.aesni || cpu.sha || cpu.avx2 || cpu.avx512f || cpu.vaes || cpu.vpclmulqdq);
  EXPECT_TRUE(Crc32PathAvailable(Crc32Path::kSlicing));
  EXPECT_FALSE(Crc32PathAvailable(Crc32Path::kClmul));
  EXPECT_FALSE(Crc32PathAvailable(Crc32Path::kClmulAvx512));
  EXPECT_FALSE(Sha1PathAvailable(Sha1Path::kShaNi));
  EXPECT_EQ(Sha1ActivePath(), Sha1Path::kPlain);
  const std::uint8_t key[16] = {};
  AesCipher aes;
  ASSERT_TRUE(aes.SetEncryptKey(key, 128));
  EXPECT_FALSE(aes.use_processor_instructions);
  EXPECT_FALSE(aes.use_wide_instructions);
  // A path asked for by name falls back to the portable one with the same result.
  const char text[] = "123456789";
  EXPECT_EQ(~Crc32UpdateWith(Crc32Path::kClmul, 0xFFFFFFFF, text, 9), 0xCBF43926u);
}

#elif defined(__x86_64__) || defined(__i386__)

TEST(ProcessorPaths, X86BuildOffersWhatTheProcessorReports) {
  __builtin_cpu_init();
  const CpuFeatures& cpu = GetCpuFeatures();
  EXPECT_EQ(cpu.aesni, __builtin_cpu_supports("aes") != 0);
  EXPECT_EQ(cpu.pclmulqdq, __builtin_cpu_supports("pclmul") != 0);
  EXPECT_EQ(Crc32PathAvailable(Crc32Path::kClmul), cpu.pclmulqdq);
  EXPECT_EQ(Sha1PathAvailable(Sha1Path::kShaNi), cpu.sha);
  const std::uint8_t key[16] = {};
  AesCipher aes;
  ASSERT_TRUE(aes.SetEncryptKey(key, 128));
  EXPECT_EQ(aes.use_processor_instructions, cpu.aesni);
}

#endif

}  // namespace
}  // namespace zvx
