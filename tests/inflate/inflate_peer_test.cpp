// Differential tests: thousands of raw Deflate streams made by zlib (every
// level and strategy, varied data and sizes, sync flushes, preset
// dictionaries) and Deflate64 streams made by 7-Zip's 7zz, decoded through a
// source serving random-sized loads and compared with the original data.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "inflate_support.h"

namespace zvx {
namespace {

using namespace test;
using Rng = std::mt19937_64;

// Both bounds are included.
std::size_t Uniform(Rng& rng, std::size_t lo, std::size_t hi) {
  return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

// ---- Data ----------------------------------------------------------------------

enum class Kind { kRandom, kText, kRuns, kSkewed, kMixed, kCount };

// n is the total length of out, not a count to add, so callers can pass an absolute target.
void AppendText(Rng& rng, Bytes& out, std::size_t n) {
  static const char* const kWords[] = {"the",     "of",     "and",    "inflate", "window", "code",    "length",
                                       "return",  "static", "const",  "struct",  "int",    "unsigned", "block",
                                       "if",      "else",   "while",  "for",     "size_t", "buffer",  "(void)",
                                       "#include", "<std>", "0x0000", "nullptr", "{",      "}",       ";\n"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  while (out.size() < n) {
    // Roughly Zipf: small indexes far more often.
    const std::size_t i = std::min(kCount - 1, Uniform(rng, 0, kCount - 1) * Uniform(rng, 0, kCount - 1) / kCount);
    for (const char* p = kWords[i]; *p && out.size() < n; ++p) out.push_back(std::uint8_t(*p));
    // Words are separated by a newline one time in ten, otherwise by a space.
    if (out.size() < n) out.push_back(Uniform(rng, 0, 9) == 0 ? '\n' : ' ');
  }
}

// A quarter of runs repeat one byte; the rest repeat a random pattern of 1 to 40 bytes, for 1 to
// 3000 bytes, and a third of runs end with one stray random byte.
void AppendRuns(Rng& rng, Bytes& out, std::size_t n) {
  while (out.size() < n) {
    const std::size_t period = Uniform(rng, 0, 3) == 0 ? 1 : Uniform(rng, 1, 40);
    Bytes pattern(period);
    for (auto& b : pattern) b = std::uint8_t(rng());
    const std::size_t count = Uniform(rng, 1, 3000);
    for (std::size_t k = 0; k < count && out.size() < n; ++k) out.push_back(pattern[k % period]);
    if (out.size() < n && Uniform(rng, 0, 2) == 0) out.push_back(std::uint8_t(rng()));
  }
}

// Geometric byte values: long codes, up to the 15-bit limit.
void AppendSkewed(Rng& rng, Bytes& out, std::size_t n) {
  // Value 0 comes with probability 0.35 and each higher value 0.65 times as often as the one
  // below, clipped at 255.
  std::geometric_distribution<int> g(0.35);
  while (out.size() < n) out.push_back(std::uint8_t(std::min(g(rng), 255)));
}

Bytes MakeData(Rng& rng, Kind kind, std::size_t n) {
  Bytes out;
  out.reserve(n);
  switch (kind) {
    case Kind::kRandom:
      while (out.size() < n) out.push_back(std::uint8_t(rng()));
      break;
    case Kind::kText:
      AppendText(rng, out, n);
      break;
    case Kind::kRuns:
      AppendRuns(rng, out, n);
      break;
    case Kind::kSkewed:
      AppendSkewed(rng, out, n);
      break;
    default:
      // Segments of each kind, and copies of earlier stretches from far back.
      while (out.size() < n) {
        // target is an absolute length: current size plus 1 to 20000, capped at n.
        const std::size_t target = std::min(n, out.size() + Uniform(rng, 1, 20000));
        switch (Uniform(rng, 0, 4)) {
          case 0:
            while (out.size() < target) out.push_back(std::uint8_t(rng()));
            break;
          case 1:
            AppendText(rng, out, target);
            break;
          case 2:
            AppendRuns(rng, out, target);
            break;
          case 3:
            AppendSkewed(rng, out, target);
            break;
          default:
            // When out holds 100 bytes or fewer, this round adds nothing and the loop draws again.
            if (out.size() > 100) {
              const std::size_t back = Uniform(rng, 1, std::min<std::size_t>(out.size(), 65536));
              const std::size_t from = out.size() - back;
              // k may run past back, so the copy reads bytes it has just written and repeats with
              // period back, like an overlapping match; back can reach 64 KiB, beyond the Deflate
              // window.
              for (std::size_t k = 0; out.size() < target; ++k) out.push_back(out[from + k]);
            }
        }
      }
  }
  // Ensures exactly n bytes whichever branch ran last.
  out.resize(n);
  return out;
}

// One draw in 20 gives 20000 to 200000 bytes, two give 3000 to 20000, one gives 0 to 16 (empty
// included), and the other 16 give 0 to 3000.
std::size_t RandomSize(Rng& rng) {
  switch (Uniform(rng, 0, 19)) {
    case 0:
      return Uniform(rng, 20000, 200000);
    case 1:
    case 2:
      return Uniform(rng, 3000, 20000);
    case 3:
      return Uniform(rng, 0, 16);
    default:
      return Uniform(rng, 0, 3000);
  }
}

// ---- zlib ----------------------------------------------------------------------

// Raw Deflate at the given level and strategy; with flushes, the data goes
// in pieces with sync, full, partial or block flushes between them.
Bytes Compress(const Bytes& data, int level, int strategy, Rng& rng, bool flushes, const Bytes* dictionary = nullptr) {
  z_stream z{};
  // Window bits of -15 select raw Deflate with no zlib header or trailer.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  if (dictionary) deflateSetDictionary(&z, dictionary->data(), uInt(dictionary->size()));
  // Extra room beyond deflateBound; the loop below still grows the buffer if needed.
  Bytes out(deflateBound(&z, uLong(data.size())) + 1024 + data.size() / 100);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  std::size_t at = 0;
  int rc = Z_OK;
  do {
    // Pieces may be empty; with empty data the first piece already reaches the end, so the first
    // call finishes the stream.
    const std::size_t piece = flushes ? Uniform(rng, 0, data.size() / 4 + 10) : data.size();
    const std::size_t n = std::min(piece, data.size() - at);
    z.next_in = const_cast<Bytef*>(data.data() + at);
    z.avail_in = uInt(n);
    at += n;
    static const int kFlushes[] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK, Z_NO_FLUSH};
    const int flush = at == data.size() ? Z_FINISH : kFlushes[Uniform(rng, 0, 4)];
    // A call that fills the output is repeated with the same flush.
    for (;;) {
      rc = deflate(&z, flush);
      if (z.avail_out != 0) break;
      const std::size_t used = out.size();
      out.resize(out.size() * 2);
      z.next_out = out.data() + used;
      z.avail_out = uInt(out.size() - used);
    }
  } while (rc != Z_STREAM_END && (rc >= 0 || rc == Z_BUF_ERROR));  // no progress is no error
  EXPECT_EQ(rc, Z_STREAM_END);
  // total_out is the stream's length; the rest of the buffer is slack.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Load sizes: single bytes, small, the archive reader's 8,192, or large.
std::function<std::size_t()> LoadSizes(Rng& rng) {
  switch (Uniform(rng, 0, 4)) {
    case 0:
      return [&rng] { return Uniform(rng, 1, 3); };
    case 1:
      return [&rng] { return Uniform(rng, 1, 64); };
    case 2:
      return [] { return std::size_t(8192); };
    case 3:
      return [&rng] { return Uniform(rng, 1, 20000); };
    default:
      return [] { return std::size_t(1) << 30; };
  }
}

struct Outcome {
  int result;
  RecordingSink sink;
};

Outcome Decode(Inflater& inflater, const Bytes& packed, bool deflate64, Rng& rng, const Bytes* dictionary = nullptr) {
  LoadSource source(packed, LoadSizes(rng));
  Outcome o;
  // A zeroed window with the dictionary copied to its end, so back-references before the stream's
  // first byte land on the dictionary; the dictionary must be no longer than the window.
  std::vector<std::uint8_t> window(kInflateWindowSize, 0);
  if (dictionary) std::copy(dictionary->begin(), dictionary->end(), window.end() - std::ptrdiff_t(dictionary->size()));
  // Result 0 means success; the Deflate64 test expects 1 for a stream plain Deflate must refuse.
  o.result = inflater.Inflate(deflate64, source, o.sink, window.data());
  return o;
}

// Parallel to kStrategyNames, index for index.
const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
const char* const kStrategyNames[] = {"default", "filtered", "huffman-only", "rle", "fixed"};

TEST(InflateZlib, EveryLevelAndStrategy) {
  Rng rng(20240531);
  Inflater inflater;  // one decoder for the whole run, as in an extraction
  int streams = 0;
  std::size_t bytes = 0;
  // 10 levels by 5 strategies by 50 streams gives 2500 streams.
  for (int level = 0; level <= 9; ++level) {
    for (int s = 0; s < 5; ++s) {
      for (int k = 0; k < 50; ++k) {
        const Kind kind = Kind(Uniform(rng, 0, int(Kind::kCount) - 1));
        const Bytes data = MakeData(rng, kind, RandomSize(rng));
        const bool flushes = Uniform(rng, 0, 3) == 0;
        const Bytes packed = Compress(data, level, kStrategies[s], rng, flushes);
        const Outcome o = Decode(inflater, packed, false, rng);
        ++streams;
        bytes += data.size();
        // Output must match and blocks be well formed, in addition to a 0 result.
        const bool same = o.result == 0 && o.sink.output == data && o.sink.BlocksWellFormed();
        ASSERT_TRUE(same) << "level " << level << ", " << kStrategyNames[s] << ", kind " << int(kind) << ", size "
                          << data.size() << ", flushes " << flushes << ": result " << o.result;
        ASSERT_GE(o.sink.progress, 1);  // after each block
      }
    }
  }
  std::printf("%d streams, %zu bytes\n", streams, bytes);
}

TEST(InflateZlib, LargeStreams) {
  Rng rng(77);
  Inflater inflater;
  // Streams of 1 to 3 MiB, compressed in one call without flushes, each decoded with a fresh
  // choice of load sizes.
  const struct {
    Kind kind;
    std::size_t size;
    int level, strategy;
  } cases[] = {
      {Kind::kText, 3 << 20, 6, Z_DEFAULT_STRATEGY},  {Kind::kMixed, 3 << 20, 9, Z_DEFAULT_STRATEGY},
      {Kind::kRandom, 1 << 20, 6, Z_DEFAULT_STRATEGY}, {Kind::kRuns, 2 << 20, 1, Z_DEFAULT_STRATEGY},
      {Kind::kSkewed, 1 << 20, 6, Z_HUFFMAN_ONLY},     {Kind::kMixed, 2 << 20, 4, Z_FIXED},
      {Kind::kMixed, 1 << 20, 0, Z_DEFAULT_STRATEGY},  {Kind::kRuns, 1 << 20, 6, Z_RLE},
  };
  for (const auto& c : cases) {
    const Bytes data = MakeData(rng, c.kind, c.size);
    const Bytes packed = Compress(data, c.level, c.strategy, rng, false);
    const Outcome o = Decode(inflater, packed, false, rng);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.sink.output == data) << "kind " << int(c.kind) << " level " << c.level;
    EXPECT_TRUE(o.sink.BlocksWellFormed());
  }
}

// Matches reaching before the entry's start find the dictionary that the
// window's end holds.
TEST(InflateZlib, PresetDictionaryInTheWindow) {
  Rng rng(99);
  Inflater inflater;
  for (int k = 0; k < 100; ++k) {
    const Bytes dictionary = MakeData(rng, Kind::kText, Uniform(rng, 1, 32768));
    // The data opens with a non-empty suffix of the dictionary, so its first bytes can be matched
    // into the dictionary, and more text follows.
    Bytes data(dictionary.begin() + std::ptrdiff_t(Uniform(rng, 0, dictionary.size() - 1)), dictionary.end());
    const Bytes more = MakeData(rng, Kind::kText, Uniform(rng, 0, 5000));
    data.insert(data.end(), more.begin(), more.end());
    const Bytes packed = Compress(data, int(Uniform(rng, 1, 9)), Z_DEFAULT_STRATEGY, rng, false, &dictionary);
    const Outcome o = Decode(inflater, packed, false, rng, &dictionary);
    ASSERT_EQ(o.result, 0);
    ASSERT_TRUE(o.sink.output == data) << "stream " << k;
  }
}

// ---- 7-Zip's Deflate64 ---------------------------------------------------------------

class SevenZip : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped when 7zz is not on the PATH; otherwise each test gets a fresh directory
    // from mkdtemp.
    if (std::system("7zz i >/dev/null 2>&1") != 0) GTEST_SKIP() << "7zz not on PATH";
    char name[] = "/tmp/zvx_inflate_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    // Only a directory that was created is removed.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The entry's raw stream as 7zz packs it at the given level.
  Bytes Pack(const Bytes& data, int level, ZipEntry& entry) {
    const std::string input = dir_ + "/data.bin", zip = dir_ + "/out.zip";
    // 7zz's a command adds to an existing archive, so the old one is removed to get an archive
    // holding only this data.
    std::remove(zip.c_str());
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    const std::string command = "7zz a -tzip -mm=Deflate64 -mx=" + std::to_string(level) + " -bso0 -bsp0 '" + zip +
                                "' '" + input + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(zip, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(FirstZipEntry(bytes, entry));
    // ZIP method number 9 is Deflate64.
    EXPECT_EQ(entry.method, 9u);
    return entry.packed;
  }

  std::string dir_;
};

TEST_F(SevenZip, Deflate64Streams) {
  Rng rng(64);
  Inflater inflater;
  const struct {
    Kind kind;
    std::size_t size;
    int level;
    bool far;  // repeats beyond 32 KiB: Deflate must refuse the stream
  } cases[] = {
      {Kind::kText, 300, 5, false},        {Kind::kText, 1000, 9, false},    {Kind::kMixed, 70000, 5, false}, 
      {Kind::kSkewed, 300000, 9, false},   {Kind::kRuns, 500000, 1, false},  {Kind::kMixed, 1 << 20, 5, false},
      {Kind::kText, 2 << 20, 7, false},    {Kind::kMixed, 2 << 20, 9, false}, {Kind::kRandom, 0, 9, true},
      {Kind::kSkewed, 0, 5, true},
  };
  for (const auto& c : cases) {
    Bytes data = MakeData(rng, c.kind, c.size);
    if (c.far) {
      // Stretches repeated 33 to 65 KiB later, through several windows.
      data = MakeData(rng, c.kind, 66000);
      for (int i = 0; i < 20; ++i) {
        const std::size_t back = Uniform(rng, 33000, 65500);
        const std::size_t from = data.size() - back;
        for (std::size_t k = 0; k < 3000; ++k) data.push_back(data[from + k]);
        const Bytes fresh = MakeData(rng, c.kind, Uniform(rng, 100, 4000));
        data.insert(data.end(), fresh.begin(), fresh.end());
      }
    }
    ZipEntry entry;
    const Bytes packed = Pack(data, c.level, entry);
    SCOPED_TRACE("kind " + std::to_string(int(c.kind)) + ", " + std::to_string(data.size()) + " bytes");
    // The same stream decodes twice through the shared inflater, each time with new random load
    // sizes.
    for (int r = 0; r < 2; ++r) {
      const Outcome o = Decode(inflater, packed, true, rng);
      EXPECT_EQ(o.result, 0);
      // mismatch finds the first differing offset for the message instead of a bare inequality.
      const auto diff = std::mismatch(o.sink.output.begin(), o.sink.output.end(), data.begin(), data.end());
      EXPECT_TRUE(o.sink.output.size() == data.size() && diff.first == o.sink.output.end())
          << "first difference at " << (diff.first - o.sink.output.begin());
      EXPECT_TRUE(o.sink.BlocksWellFormed());
    }
    if (c.far) {
      // The inflater goes on to the next case after this failure, so a refused stream must leave
      // it usable.
      EXPECT_EQ(Decode(inflater, packed, false, rng).result, 1);
    }
  }
}

}  // namespace
}  // namespace zvx
