// libFuzzer target: the inflate decoder on arbitrary bytes, as Deflate and as
// Deflate64. The first input byte seeds the load sizes; the rest is the
// stream. Each variant is decoded twice, in random-sized loads and in the
// archive reader's 8,192-byte loads: both runs must agree on the result and
// the output, every output block but the last must fill the window, and no
// read may go past what the source shows (each load sits in its own heap
// block for AddressSanitizer).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sfx/zip/inflate.h"

namespace {

using zvx::kInflateWindowSize;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "inflate_fuzzer: %s\n", what);
    std::abort();
  }
}

class Source : public zvx::InflateSource {
 public:
  Source(const std::uint8_t* data, std::size_t size, std::uint32_t seed, std::size_t fixed_load)
      : data_(data), size_(size), state_(seed | 1), fixed_load_(fixed_load) {}

  const std::uint8_t* Peek(std::size_t& available) override {
    available = load_size_ - used_;
    return load_.get() + used_;
  }
  void Consume(std::size_t n) override {
    Check(n <= load_size_ - used_, "consumed more than shown");
    used_ += n;
  }
  int NextByte() override {
    if (used_ == load_size_) {
      if (offset_ == size_) return -1;
      std::size_t n = fixed_load_;
      if (n == 0) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Mostly short loads, so load edges fall everywhere.
        n = 1 + (state_ % ((state_ >> 8) % 4 == 0 ? 9000 : 40));
      }
      load_size_ = std::min(n, size_ - offset_);
      load_.reset(new std::uint8_t[load_size_]);
      std::memcpy(load_.get(), data_ + offset_, load_size_);
      offset_ += load_size_;
      used_ = 0;
    }
    return load_[used_++];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint32_t state_;
  std::size_t fixed_load_;
  std::unique_ptr<std::uint8_t[]> load_{new std::uint8_t[1]};
  std::size_t load_size_ = 0, used_ = 0, offset_ = 0;
};

// Keeps a hash of the output; cancels past a size limit so that Deflate64's
// long matches cannot make a run slow.
class Sink : public zvx::InflateSink {
 public:
  void WriteOutput(const std::uint8_t* bytes, std::size_t count) override {
    Check(count != 0 && count <= kInflateWindowSize, "block size");
    Check(!short_block_seen_, "a block after a short one");
    if (count < kInflateWindowSize) short_block_seen_ = true;
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    total += count;
  }
  void ShowProgress() override { ++progress; }
  void PumpOneMessage() override {}
  bool Cancelled() const override { return total > (std::size_t(32) << 20); }

  std::uint64_t hash = 0xCBF29CE484222325ull;
  std::uint64_t total = 0;
  int progress = 0;

 private:
  bool short_block_seen_ = false;
};

struct Run {
  int result;
  Sink sink;
};

Run Decode(zvx::Inflater& inflater, bool deflate64, const std::uint8_t* data, std::size_t size, std::uint32_t seed,
           std::size_t fixed_load) {
  static std::vector<std::uint8_t> window(kInflateWindowSize);
  std::fill(window.begin(), window.end(), 0);
  Source source(data, size, seed, fixed_load);
  Run r{0, {}};
  r.result = inflater.Inflate(deflate64, source, r.sink, window.data());
  Check(r.result >= 0 && r.result <= 2, "result out of range");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t seed = data[0] * 0x9E3779B1u;
  zvx::Inflater inflater;  // shared across both variants, as in a run
  for (const bool deflate64 : {false, true}) {
    const Run a = Decode(inflater, deflate64, data + 1, size - 1, seed, 0);
    const Run b = Decode(inflater, deflate64, data + 1, size - 1, seed, 8192);
    Check(a.result == b.result, "result depends on the load sizes");
    Check(a.sink.progress == b.sink.progress, "block count depends on the load sizes");
    // Even before an error, what was written is the same.
    Check(a.sink.total == b.sink.total && a.sink.hash == b.sink.hash, "output depends on the load sizes");
  }
  return 0;
}
