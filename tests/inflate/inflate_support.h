// Helpers for the inflate tests: a source that serves the packed bytes in
// loads of chosen sizes (each in its own heap block, so AddressSanitizer
// reports any read past what Peek shows), a sink that records what arrives,
// and a bit writer for hand-made streams.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sfx/zip/inflate.h"

namespace zvx {
namespace test {

using Bytes = std::vector<std::uint8_t>;

// Serves `data` like the archive reader: nothing is shown until the first
// NextByte; each NextByte at the end of a load starts the next one, whose
// size comes from next_load(); -1 after the last byte.
class LoadSource : public InflateSource {
 public:
  LoadSource(const Bytes& data, std::function<std::size_t()> next_load)
      : data_(data), next_load_(std::move(next_load)) {}

  const std::uint8_t* Peek(std::size_t& available) override {
    available = load_size_ - used_;
    return load_.get() + used_;
  }
  void Consume(std::size_t n) override {
    EXPECT_LE(n, load_size_ - used_) << "consumed more than shown";
    used_ += std::min(n, load_size_ - used_);
  }
  int NextByte() override {
    if (used_ == load_size_) {
      if (offset_ == data_.size()) return -1;
      load_size_ = std::min(std::max<std::size_t>(next_load_(), 1), data_.size() - offset_);
      load_.reset(new std::uint8_t[load_size_]);
      std::copy(data_.begin() + std::ptrdiff_t(offset_), data_.begin() + std::ptrdiff_t(offset_ + load_size_),
                load_.get());
      offset_ += load_size_;
      used_ = 0;
    }
    return load_[used_++];
  }

 private:
  const Bytes& data_;
  std::function<std::size_t()> next_load_;
  std::unique_ptr<std::uint8_t[]> load_{new std::uint8_t[1]};
  std::size_t load_size_ = 0, used_ = 0, offset_ = 0;
};

class RecordingSink : public InflateSink {
 public:
  void WriteOutput(const std::uint8_t* bytes, std::size_t count) override {
    blocks.push_back(count);
    output.insert(output.end(), bytes, bytes + count);
  }
  void ShowProgress() override { ++progress; }
  void PumpOneMessage() override {
    ++pumps;
    if (cancel_at_pump != 0 && pumps >= cancel_at_pump) cancelled = true;
  }
  bool Cancelled() const override { return cancelled; }

  // Every block but the last fills the window; none is empty.
  bool BlocksWellFormed() const {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i] == 0 || blocks[i] > kInflateWindowSize) return false;
      if (i + 1 < blocks.size() && blocks[i] != kInflateWindowSize) return false;
    }
    return true;
  }

  Bytes output;
  std::vector<std::size_t> blocks;
  int progress = 0, pumps = 0;
  int cancel_at_pump = 0;  // 0: never
  bool cancelled = false;
};

struct Decoded {
  int result = -1;
  Bytes output;
  RecordingSink sink;
};

// Decodes with loads of random sizes between 1 and max_load (seeded).
inline Decoded Decode(Inflater& inflater, const Bytes& packed, bool deflate64, unsigned seed = 1,
                      std::size_t max_load = 300) {
  std::mt19937 rng(seed);
  LoadSource source(packed, [&] { return std::uniform_int_distribution<std::size_t>(1, max_load)(rng); });
  Decoded d;
  std::vector<std::uint8_t> window(kInflateWindowSize, 0);
  d.result = inflater.Inflate(deflate64, source, d.sink, window.data());
  d.output = d.sink.output;
  return d;
}

inline Decoded Decode(const Bytes& packed, bool deflate64, unsigned seed = 1, std::size_t max_load = 300) {
  Inflater inflater;
  return Decode(inflater, packed, deflate64, seed, max_load);
}

// Writes bits least significant first, as Deflate packs them.
class BitWriter {
 public:
  void Bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
  }
  // A Huffman code: most significant bit first.
  void Code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1);
  }
  void AlignToByte() {
    while (count_ % 8 != 0) Bit(0);
  }
  void Byte(std::uint8_t b) { Bits(b, 8); }
  Bytes Finish() {
    AlignToByte();
    return bytes_;
  }
  std::size_t bit_count() const { return count_; }

 private:
  void Bit(std::uint32_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = std::uint8_t(bytes_.back() | (b << (count_ % 8)));
    ++count_;
  }
  Bytes bytes_;
  std::size_t count_ = 0;
};

// Canonical codes (RFC 1951, 3.2.2) for the given lengths.
inline std::vector<std::uint32_t> CanonicalCodes(const std::vector<unsigned>& lengths) {
  unsigned count[16] = {};
  for (unsigned l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

// A Huffman code given by lengths, for writing symbols.
struct HuffmanCode {
  explicit HuffmanCode(std::vector<unsigned> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
  void Write(BitWriter& w, unsigned symbol) const { w.Code(codes.at(symbol), lengths.at(symbol)); }
  std::vector<unsigned> lengths;
  std::vector<std::uint32_t> codes;
};

inline HuffmanCode FixedLiteralCode() {
  std::vector<unsigned> l(288);
  for (unsigned s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return HuffmanCode(l);
}
inline HuffmanCode FixedDistanceCode() { return HuffmanCode(std::vector<unsigned>(32, 5)); }

// Length and distance symbols (RFC 1951, 3.2.5) with their extra bits.
struct Coded {
  unsigned symbol, extra_bits;
  std::uint32_t extra;
};
inline Coded LengthSymbol(unsigned length) {
  static const unsigned base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  unsigned i = 28;
  while (base[i] > length) --i;
  return {257 + i, extra[i], length - base[i]};
}
inline Coded DistanceSymbol(unsigned distance) {
  static const unsigned base[32] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,    33,
                                    49,   65,   97,   129,  193,  257,  385,  513,   769,   1025,  1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
  unsigned i = 31;
  while (base[i] > distance) --i;
  return {i, i < 4 ? 0 : i / 2 - 1, distance - base[i]};
}

// Writes the symbols of a block with the given codes.
struct BlockWriter {
  BitWriter& w;
  const HuffmanCode& lit;
  const HuffmanCode& dist;
  void Literal(std::uint8_t b) const { lit.Write(w, b); }
  void Literals(const std::string& s) const {
    for (char c : s) Literal(std::uint8_t(c));
  }
  void Match(unsigned length, unsigned distance) const {
    const Coded l = LengthSymbol(length);
    lit.Write(w, l.symbol);
    w.Bits(l.extra, l.extra_bits);
    const Coded d = DistanceSymbol(distance);
    dist.Write(w, d.symbol);
    w.Bits(d.extra, d.extra_bits);
  }
  void End() const { lit.Write(w, 256); }
};

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The first entry of a ZIP archive, found through its central directory.
struct ZipEntry {
  unsigned method = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  Bytes packed;
};
inline bool FirstZipEntry(const Bytes& zip, ZipEntry& entry) {
  const auto le16 = [&](std::size_t at) { return unsigned(zip[at] | zip[at + 1] << 8); };
  const auto le32 = [&](std::size_t at) { return std::uint32_t(le16(at) | std::uint32_t(le16(at + 2)) << 16); };
  if (zip.size() < 22) return false;
  std::size_t end = zip.size() - 22;
  while (le32(end) != 0x06054B50u)
    if (end-- == 0) return false;
  const std::size_t central = le32(end + 16);
  if (central + 46 > zip.size() || le32(central) != 0x02014B50u) return false;
  entry.method = le16(central + 10);
  entry.crc = le32(central + 16);
  const std::uint32_t packed_size = le32(central + 20);
  entry.size = le32(central + 24);
  const std::size_t local = le32(central + 42);
  if (local + 30 > zip.size() || le32(local) != 0x04034B50u) return false;
  const std::size_t start = local + 30 + le16(local + 26) + le16(local + 28);
  if (start + packed_size > zip.size()) return false;
  entry.packed.assign(zip.begin() + std::ptrdiff_t(start), zip.begin() + std::ptrdiff_t(start + packed_size));
  return true;
}

}  // namespace test
}  // namespace zvx
