// The directory check keeps counts, not entries: the memory it holds at its
// peak is the same for a few entries and for thousands. This binary replaces
// the global allocation functions, so it stands alone.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/memory.h"
#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace {

bool g_counting = false;
std::size_t g_live = 0, g_peak = 0;
constexpr std::size_t kHeader = 16;  // each block carries its size in front

}  // namespace

void* operator new(std::size_t size) {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (raw == nullptr) zvx::OutOfMemory();
  std::memcpy(raw, &size, sizeof size);
  if (g_counting) {
    g_live += size;
    if (g_live > g_peak) g_peak = g_live;
  }
  return raw + kHeader;
}

namespace {

// Out of line: inlined into a sized delete, the compiler takes the malloc
// behind operator new for a mismatch.
__attribute__((noinline)) void Release(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(p) - kHeader;
  std::size_t size;
  std::memcpy(&size, raw, sizeof size);
  if (g_counting) g_live = size > g_live ? 0 : g_live - size;
  std::free(raw);
}

}  // namespace

void operator delete(void* p) noexcept { Release(p); }

void operator delete(void* p, std::size_t) noexcept { Release(p); }

namespace zvx {
namespace test {
namespace {

using DirectoryMemoryTest = EngineTest;

// Peak bytes held while the directory of an archive with count entries is checked.
std::size_t PeakForEntries(RecordingUi& ui, int count, const WideString& module_name) {
  ExtractionOptions options;
  options.name_masks.Add(u"*");
  options.archive_name = module_name;
  g_live = g_peak = 0;
  g_counting = true;
  const ExtractionResult check = CheckArchive(options, ui);
  g_counting = false;
  EXPECT_EQ(check.exit_code, ExitSuccess);
  EXPECT_EQ(check.packed_total, std::int64_t(count) * 10);
  return g_peak;
}

TEST_F(DirectoryMemoryTest, PeakDoesNotGrowWithTheEntries) {
  std::size_t peaks[2] = {};
  const int counts[2] = {20, 20000};
  for (int i = 0; i < 2; ++i) {
    std::vector<ZipItem> items;
    for (int n = 0; n < counts[i]; ++n) {
      items.push_back({"folder/a rather long entry name number " + std::to_string(n) + ".txt", "0123456789"});
    }
    const WideString module = WriteModule(StoredZip(items));
    peaks[i] = PeakForEntries(ui_, counts[i], module);
  }
  // Twenty thousand names of some 50 bytes would be a megabyte and more.
  EXPECT_LE(peaks[1], peaks[0] + 4096) << peaks[0] << " then " << peaks[1];
}

}  // namespace
}  // namespace test
}  // namespace zvx
