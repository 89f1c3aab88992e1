// Inflate throughput against zlib and libdeflate, on corpora gathered from
// this machine in the run (source text, executables and libraries, already
// compressed files), packed by zlib at level 6 as raw Deflate. Figures are
// MB/s of output, best of several repetitions, ours and the peer's
// alternating. Ours runs through the engine's interfaces: a source serving
// the packed data in 8,192-byte loads as the archive reader does, and a sink
// taking 64 KiB blocks; a second line shows the decoder on one whole buffer.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sfx/zip/inflate.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Compare keeps each side's shortest time of the seven repetitions.
constexpr int kRepetitions = 7;
constexpr std::size_t kMiB = 1 << 20;

// ---- Corpora ----------------------------------------------------------------

bool AppendFile(const fs::path& path, Bytes& out, std::size_t cap) {
  // The whole file is read, then at most cap minus the current size is appended; e.g. with 29.5
  // MiB already held and a 30 MiB cap, only the first 0.5 MiB of a 2 MiB file is kept. out.size()
  // must not exceed cap.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  out.insert(out.end(), b.begin(), b.begin() + std::ptrdiff_t(std::min(b.size(), cap - out.size())));
  return true;
}

// Regular files (not links) under root whose name passes keep, in name order,
// until cap bytes.
void Gather(const fs::path& root, bool recursive, const std::function<bool(const std::string&)>& keep, Bytes& out,
            std::size_t cap) {
  // Paths are collected and sorted before any reading, so the corpus does not depend on the order
  // in which the directory is listed.
  std::vector<fs::path> files;
  // The error_code forms are used throughout, so errors end the walk instead of throwing; an
  // unreadable root gives an empty list.
  std::error_code ec;
  const auto add = [&](const fs::directory_entry& e) {
    // A separate code for the per-entry checks keeps a failed check from ending the walk; a failed
    // check counts as false.
    std::error_code e2;
    if (!e.is_symlink(e2) && e.is_regular_file(e2) && keep(e.path().filename().string())) files.push_back(e.path());
  };
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      add(*it);
  } else {
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) add(*it);
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    // Reading stops once cap is reached; a file that cannot be opened is passed over.
    if (out.size() >= cap) break;
    AppendFile(f, out, cap);
  }
}

bool EndsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  // The size check comes first, because compare would throw if the start position fell before the
  // string.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

struct Corpus {
  std::string name;
  Bytes data;
};

std::vector<Corpus> MakeCorpora() {
  std::vector<Corpus> corpora;
  Corpus text{"text", {}};
  // Headers under /usr/include, whole tree, up to 30 MiB.
  Gather("/usr/include", true, [](const std::string& n) { return EndsWith(n, ".h"); }, text.data, 30 * kMiB);
  corpora.push_back(std::move(text));

  Corpus exe{"executables", {}};
  // Shared libraries fill up to 15 MiB, then /usr/bin programs top the same buffer up to 30 MiB;
  // the second cap counts the bytes already gathered.
  Gather("/usr/lib/x86_64-linux-gnu", false, [](const std::string& n) { return n.find(".so") != std::string::npos; },
         exe.data, 15 * kMiB);
  Gather("/usr/bin", false, [](const std::string&) { return true; }, exe.data, 30 * kMiB);
  corpora.push_back(std::move(exe));

  Corpus packed{"compressed", {}};
  Gather("/usr/share/doc", true,
         [](const std::string& n) { return EndsWith(n, ".gz") || EndsWith(n, ".xz") || EndsWith(n, ".bz2"); },
         packed.data, 10 * kMiB);
  // With under 1 MiB gathered, resize keeps the gathered bytes, but every byte is then
  // overwritten, so the corpus becomes 10 MiB of pseudo-random data.
  if (packed.data.size() < kMiB) {
    // Few compressed files here: random bytes stand in for them.
    std::mt19937_64 rng(1);
    packed.data.resize(10 * kMiB);
    for (auto& b : packed.data) b = std::uint8_t(rng());
  }
  corpora.push_back(std::move(packed));
  return corpora;
}

Bytes DeflateRaw(const Bytes& data, int level) {
  z_stream z{};
  // Window bits -15 make zlib write raw Deflate with no zlib header or trailer, which is the form
  // all three decoders read; memLevel 8 is zlib's default.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so that the single deflate call with Z_FINISH can finish the
  // stream; total_out then trims it to the real length.
  Bytes out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- Decoders -----------------------------------------------------------------

// The packed data in loads of load_size bytes, as the archive reader shows them.
class LoadSource : public zvx::InflateSource {
 public:
  // read_ and load_end_ both start at the data, so the first Peek reports zero bytes and the first
  // NextByte opens the first load.
  LoadSource(const Bytes& packed, std::size_t load_size) : data_(packed.data()), end_(packed.data() + packed.size()), load_size_(load_size) {}
  // Peek shows only what is left of the current load, so the decoder sees the data in load_size
  // pieces.
  const std::uint8_t* Peek(std::size_t& available) override {
    available = std::size_t(load_end_ - read_);
    return read_;
  }
  // n must not exceed the count that Peek last reported.
  void Consume(std::size_t n) override { read_ += n; }
  int NextByte() override {
    // When a load is used up, the next load of up to load_size bytes starts; e.g. 20,000 bytes in
    // 8,192-byte loads give loads of 8,192, 8,192 and 3,616. The result is -1 only after the last
    // byte.
    if (read_ == load_end_) {
      if (load_end_ == end_) return -1;
      read_ = load_end_;
      load_end_ += std::min(load_size_, std::size_t(end_ - load_end_));
    }
    return *read_++;
  }

 private:
  const std::uint8_t* data_;
  const std::uint8_t* end_;
  std::size_t load_size_;
  const std::uint8_t* read_ = data_;
  const std::uint8_t* load_end_ = data_;
};

// Output is counted and, when a vector is given, appended to it for checking; the progress,
// message and cancel hooks do nothing, so timing covers decoding and delivery only.
class CountingSink : public zvx::InflateSink {
 public:
  explicit CountingSink(Bytes* keep = nullptr) : keep_(keep) {}
  void WriteOutput(const std::uint8_t* bytes, std::size_t count) override {
    total += count;
    if (keep_) keep_->insert(keep_->end(), bytes, bytes + count);
  }
  void ShowProgress() override {}
  void PumpOneMessage() override {}
  bool Cancelled() const override { return false; }
  std::size_t total = 0;

 private:
  Bytes* keep_;
};

// One window and one Inflater serve every call, so neither is allocated inside a timed run.
std::vector<std::uint8_t> g_window(zvx::kInflateWindowSize);
zvx::Inflater g_inflater;

bool Ours(const Bytes& packed, std::size_t load_size, Bytes* keep) {
  LoadSource source(packed, load_size);
  CountingSink sink(keep);
  // Success here means only that Inflate returned kInflateOk; the bytes themselves are checked
  // only when keep is given.
  return g_inflater.Inflate(false, source, sink, g_window.data()) == zvx::kInflateOk;
}

// out must already be the corpus size: one inflate call decodes into it, and the call succeeds
// only if the stream ends and fills it exactly.
bool Zlib(const Bytes& packed, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.total_out == out.size();
}

bool Libdeflate(libdeflate_decompressor* d, const Bytes& packed, Bytes& out) {
  std::size_t n = 0;
  // The reported size n must equal the buffer size, so a short result also counts as failure.
  return libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &n) ==
             LIBDEFLATE_SUCCESS &&
         n == out.size();
}

double Seconds(const std::function<void()>& f) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Compare(const std::string& name, std::size_t bytes, const std::function<void()>& ours,
             const std::function<void()>& peer) {
  // Both sides start at 1e30, so the first repetition sets each side's minimum.
  double best_ours = 1e30, best_peer = 1e30;
  for (int r = 0; r < kRepetitions; ++r) {
    best_ours = std::min(best_ours, Seconds(ours));
    best_peer = std::min(best_peer, Seconds(peer));
  }
  // Rates are output bytes per second over 1e6; e.g. 30,000,000 bytes in 0.1 s prints 300.0.
  const double ours_rate = double(bytes) / best_ours / 1e6, peer_rate = double(bytes) / best_peer / 1e6;
  std::printf("BENCH %s ours=%.1f peer=%.1f ratio=%.2f\n", name.c_str(), ours_rate, peer_rate, ours_rate / peer_rate);
  std::fflush(stdout);
}

}  // namespace

int main() {
  libdeflate_decompressor* const ld = libdeflate_alloc_decompressor();
  int failures = 0;
  for (const Corpus& c : MakeCorpora()) {
    const Bytes packed = DeflateRaw(c.data, 6);
    std::printf("# %s: %zu bytes, packed %zu (level 6)\n", c.name.c_str(), c.data.size(), packed.size());
    // out is sized exactly to the corpus, which Zlib and Libdeflate both require.
    Bytes out(c.data.size());

    // Every decoder must give the corpus back before any timing.
    Bytes ours_out;
    // Each check runs only if the one before it passed. The comma expressions empty ours_out and
    // zero out between decoders, so no decoder can pass on bytes left by another. Ours is checked
    // with 8,192-byte loads and with one load holding the whole buffer, since size + 1 exceeds it.
    const bool ok = Ours(packed, 8192, &ours_out) && ours_out == c.data &&
                    (ours_out.clear(), Ours(packed, packed.size() + 1, &ours_out)) && ours_out == c.data &&
                    Zlib(packed, out) && out == c.data &&
                    (std::fill(out.begin(), out.end(), 0), Libdeflate(ld, packed, out)) && out == c.data;
    if (!ok) {
      std::printf("# %s: decoded output differs, not timed\n", c.name.c_str());
      // A corpus that fails is skipped, and the count of failures sets the exit code.
      ++failures;
      continue;
    }
    // Timed runs pass nullptr, so output is only counted and never stored.
    const auto ours = [&] { Ours(packed, 8192, nullptr); };
    const auto ours_whole = [&] { Ours(packed, packed.size() + 1, nullptr); };
    const auto zlib = [&] { Zlib(packed, out); };
    const auto libdeflate = [&] { Libdeflate(ld, packed, out); };
    // Ours is timed again in each of the three comparisons, each against its own peer run.
    Compare("inflate_" + c.name, c.data.size(), ours, zlib);
    Compare("inflate_" + c.name + "_libdeflate", c.data.size(), ours, libdeflate);
    Compare("inflate_" + c.name + "_whole_buffer", c.data.size(), ours_whole, zlib);
  }
  libdeflate_free_decompressor(ld);
  return failures == 0 ? 0 : 1;
}
