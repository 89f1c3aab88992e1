// Deflate (RFC 1951) and Deflate64 decoding.
//
// Input: a 64-bit bit buffer, least significant bit first. While the source
// shows plenty of bytes, it is refilled 8 bytes at a time straight from them;
// near the end of what is shown it takes one byte at a time, and NextByte
// loads the next part of the entry. After the entry's last byte the stream
// reads as zero bits; a code or field may run into those zeros, but the next
// read after that fails (so a stream may end inside its last code).
//
// Decoding: one table lookup gives a literal, a length or distance base with
// its extra-bit count, or a link to a second-level table for long codes. The
// main loop keeps its state in registers, looks up the next symbol before
// copying a match and refills beside its lookups. While the shown input holds
// enough bytes for a whole iteration it runs without input checks; near the
// end of a load it runs with them. Matches whose source runs over the
// window's end and long Deflate64 matches are copied outside the loop, and
// the window's last stretch (the longest match and the copy's slack) is
// decoded one symbol at a time. The 64 KiB window is the output buffer: it
// goes to the sink whenever it fills.
#include "sfx/zip/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

// Kept out of line: the hot loop gets the registers to itself.
#if defined(__GNUC__)
#define ZVX_NOINLINE __attribute__((noinline))
#define ZVX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZVX_NOINLINE
#define ZVX_ALWAYS_INLINE inline
#endif

// A second copy of the fast loop for processors with BMI2 (64-bit x86 builds
// with processor paths, not the size-bound module).
#if defined(ZVX_INFLATE_BMI2) && defined(__x86_64__) && defined(__GNUC__)
#include "sfx/zip/cpu_features.h"
#define ZVX_TARGET_BMI2 __attribute__((target("bmi2")))
#else
#undef ZVX_INFLATE_BMI2
#endif

namespace zvx {
namespace {

// ---- Table entries -----------------------------------------------------------
// bits 0-7   bits to consume: code length plus extra bits (a link: the root bits)
// bits 8-11  code length (a link: the index bits of its second-level table)
// bits 12-15 flags
// bits 16-31 literal byte, length or distance base, code-length symbol, or the
//            offset of a link's second-level table
constexpr std::uint32_t kLiteral = 1u << 12;
constexpr std::uint32_t kLink = 1u << 13;
constexpr std::uint32_t kEndOfBlock = 1u << 14;
constexpr std::uint32_t kInvalid = 1u << 15;
constexpr std::uint32_t kSpecial = kLink | kEndOfBlock | kInvalid;

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLitRootBits = 11;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLengthRootBits = 7;
constexpr unsigned kMaxLitCodes = 288;
constexpr unsigned kMaxDistCodes = 32;
// Root table plus, at most, one full-depth second-level table per long code.
constexpr std::size_t kLitCapacity = (1u << kLitRootBits) + kMaxLitCodes * (1u << (kMaxCodeLength - kLitRootBits));
constexpr std::size_t kDistCapacity =
    (1u << kDistRootBits) + kMaxDistCodes * (1u << (kMaxCodeLength - kDistRootBits));

struct Templates {
  std::uint32_t lit[2][kMaxLitCodes];
  std::uint32_t dist[2][kMaxDistCodes];
  std::uint32_t code_length[19];
};

Templates MakeTemplates() {
  constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  constexpr std::uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                           49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                           2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
  constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                           7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
  Templates t{};
  for (int v = 0; v < 2; ++v) {
    for (std::uint32_t s = 0; s < 256; ++s) t.lit[v][s] = kLiteral | s << 16;
    t.lit[v][256] = kEndOfBlock;
    for (std::uint32_t s = 257; s < 286; ++s) t.lit[v][s] = std::uint32_t(kLengthBase[s - 257]) << 16 | kLengthExtra[s - 257];
    t.lit[v][286] = t.lit[v][287] = kInvalid;
    for (std::uint32_t s = 0; s < 32; ++s) t.dist[v][s] = std::uint32_t(kDistBase[s]) << 16 | kDistExtra[s];
  }
  // Deflate: distance codes 30 and 31 are invalid. Deflate64: length code 285
  // is 3 + 16 extra bits.
  t.dist[0][30] = t.dist[0][31] = kInvalid;
  t.lit[1][285] = 3u << 16 | 16;
  for (std::uint32_t s = 0; s < 19; ++s) t.code_length[s] = s << 16;
  return t;
}

// Built at first use rather than stored: 2.6 KB less in the module.
const Templates& SymbolTemplates() {
  static const Templates templates = MakeTemplates();
  return templates;
}

constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The low `length` bits of code (at most 15) in reverse order.
std::uint32_t ReverseBits(std::uint32_t code, unsigned length) {
  std::uint32_t x = code;
  x = (x & 0x5555u) << 1 | (x >> 1 & 0x5555u);
  x = (x & 0x3333u) << 2 | (x >> 2 & 0x3333u);
  x = (x & 0x0F0Fu) << 4 | (x >> 4 & 0x0F0Fu);
  x = (x & 0x00FFu) << 8 | (x >> 8 & 0x00FFu);
  return x >> (16 - length);
}

enum BuildResult { kBuilt = 0, kIncomplete = 1, kOverSubscribed = 2 };

// Builds a lookup table for a canonical code given by its lengths. Entries are
// the symbol's template plus its code length. An incomplete code is refused
// unless allowed (its unused entries are then invalid); an empty code counts
// as incomplete. `empty` tells whether no symbol has a code.
int BuildTable(const std::uint8_t* lengths, unsigned n, const std::uint32_t* templates, unsigned max_root,
               bool incomplete_ok, std::uint32_t* table, unsigned& root, bool& empty) {
  unsigned count[kMaxCodeLength + 1] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    left = 2 * left - int(count[len]);
    if (left < 0) return kOverSubscribed;
  }
  empty = count[0] == n;
  if (left > 0 && !incomplete_ok) return kIncomplete;

  root = max_root;  // fixed, so the fast loop's masks are constants
  const std::uint32_t root_size = 1u << root;
  if (empty) {
    std::fill(table, table + root_size, kInvalid);
    return kBuilt;
  }

  // Symbols sorted by code length, then value: the canonical order.
  std::uint16_t offset[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = std::uint16_t(offset[len] + count[len]);
  std::uint16_t sorted[kMaxLitCodes];
  for (unsigned i = 0; i < n; ++i)
    if (lengths[i] != 0) sorted[offset[lengths[i]]++] = std::uint16_t(i);
  const unsigned used = n - count[0];

  std::uint32_t code = 0;  // next code, most significant bit first
  unsigned len = 0;  // length of the previous code
  unsigned i = 0;
  // Codes that fit the root table, shortest first. The table's first
  // 2^filled entries decode every code up to that length (a code of length
  // len sits at its reversed bits); doubling that stretch replicates them
  // over the next bit. Entries no code reaches stay invalid.
  unsigned filled = 0;
  table[0] = kInvalid;
  for (; i < used && lengths[sorted[i]] <= root; ++i) {
    const unsigned sym_len = lengths[sorted[i]];
    code <<= sym_len - len;
    len = sym_len;
    for (; filled < len; ++filled) std::memcpy(table + (1u << filled), table, sizeof *table << filled);
    table[ReverseBits(code, len)] = templates[sorted[i]] + (len << 8) + len;
    ++code;
  }
  for (; filled < root; ++filled) std::memcpy(table + (1u << filled), table, sizeof *table << filled);
  // Longer codes: each root-bit prefix links to a second-level table sized
  // for the longest code under it. Canonical codes sharing a prefix are
  // consecutive in this order.
  std::uint32_t next = root_size;
  while (i < used) {
    const unsigned first_len = lengths[sorted[i]];
    code <<= first_len - len;
    len = first_len;
    const std::uint32_t prefix = code >> (len - root);
    // The group's last code has its longest length.
    unsigned j = i;
    std::uint32_t c = code;
    unsigned l = len;
    for (;;) {
      const unsigned nl = j + 1 < used ? lengths[sorted[j + 1]] : 0;
      if (nl == 0 || ((c + 1) << (nl - l)) >> (nl - root) != prefix) break;
      c = (c + 1) << (nl - l);
      l = nl;
      ++j;
    }
    const unsigned sub_bits = l - root;
    const std::uint32_t sub_size = 1u << sub_bits;
    if (left > 0) std::fill(table + next, table + next + sub_size, kInvalid);
    table[ReverseBits(prefix, root)] = kLink | next << 16 | sub_bits << 8 | root;
    for (; i <= j; ++i) {
      const unsigned sym_len = lengths[sorted[i]];
      code <<= sym_len - len;
      len = sym_len;
      const std::uint32_t entry = templates[sorted[i]] + (len << 8) + len;
      const unsigned step = len - root;
      for (std::uint32_t k = ReverseBits(code, len) >> root; k < sub_size; k += 1u << step) table[next + k] = entry;
      ++code;
    }
    next += sub_size;
  }
  return kBuilt;
}

}  // namespace

struct TableSet {
  std::uint32_t lit[kLitCapacity];
  std::uint32_t dist[kDistCapacity];
  unsigned lit_root = 0, dist_root = 0;
  bool built = false;
};

struct Inflater::Tables : TableSet {};

namespace {

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Word copies load before they store: a Deflate64 source may lie just ahead
// of its destination, overlapping it.
inline void Copy8(std::uint8_t* d, const std::uint8_t* s) {
  std::uint8_t v[8];
  std::memcpy(v, s, 8);
  std::memcpy(d, v, 8);
}
inline void Copy16(std::uint8_t* d, const std::uint8_t* s) {
  std::uint8_t v[16];
  std::memcpy(v, s, 16);
  std::memcpy(d, v, 16);
}

// The extra-bits value of a length or distance entry: of the low bits the
// entry takes (its low byte, at most 31), those above its code length
// (bits 8-11; bits 12-13 are clear in such entries, so a 5-bit shift count
// taken from bit 8 on is the code length).
template <bool kBmi2>
ZVX_ALWAYS_INLINE std::uint32_t ExtraBits(std::uint64_t bits, std::uint32_t e) {
#if defined(ZVX_INFLATE_BMI2)
  if constexpr (kBmi2) {
    // BZHI takes the count from the entry's low byte as it is (the compiler
    // does not find it in the portable form).
    std::uint32_t low;
    __asm__("bzhi %2, %1, %0" : "=r"(low) : "r"(std::uint32_t(bits)), "r"(e) : "cc");
    return low >> ((e >> 8) & 31);
  }
#endif
  return (std::uint32_t(bits) & ~(~0u << (e & 31))) >> ((e >> 8) & 31);
}

constexpr std::size_t kWindow = kInflateWindowSize;
constexpr int kPumpInterval = 65536;
// The fast loop refills up to 4 times an iteration, each reading 8 bytes and
// advancing at most 7. It runs while the longest Deflate match and the
// copy's slack fit before the window's end, so it never checks the
// destination (the last stretch of the window goes one symbol at a time); a
// source at the window's end that would run over it, and long Deflate64
// matches, go to CopyMatch.
constexpr std::size_t kFastInputMargin = 32;
constexpr std::size_t kCopySlack = 40;
constexpr unsigned kMaxFastLength = 258;
constexpr std::size_t kFastOutputLimit = kWindow - kMaxFastLength - kCopySlack;

// Internal results besides the public codes (all positive).
constexpr int kMore = -1;
constexpr int kBlockDone = -2;
constexpr int kPendingCopy = -3;  // a match for CopyMatch, then go on

using FixedGetter = TableSet* (*)(void* slot);

class Decoder {
 public:
  Decoder(bool deflate64, InflateSource& in, InflateSink& out, std::uint8_t* window, FixedGetter get_fixed,
          void* fixed_slot)
      : d64_(deflate64), in_(in), out_(out), window_(window), get_fixed_(get_fixed), fixed_slot_(fixed_slot) {}

  int Run() {
    std::size_t shown = 0;
    peek_ = p_ = in_.Peek(shown);
    end_ = p_ + shown;
    int result = 0;
    for (;;) {
      std::uint32_t final_block, type;
      if (!ReadBits(1, final_block) || !ReadBits(2, type)) {
        result = kInflateDataError;
        break;
      }
      if (type == 0)
        result = Stored();
      else if (type == 1)
        result = Fixed();
      else if (type == 2)
        result = Dynamic();
      else
        result = kInflateBadBlock;
      if (result != 0) break;
      if (out_.Cancelled()) {
        result = kInflateDataError;
        break;
      }
      out_.ShowProgress();
      if (final_block) break;
    }
    if (result == 0 && pos_ != 0) out_.WriteOutput(window_, pos_);
    // Whole bytes still in the bit buffer that came from the shown bytes go
    // back to the source.
    if (bit_count_ > pad_) p_ -= std::min<std::size_t>((bit_count_ - pad_) / 8, std::size_t(p_ - peek_));
    in_.Consume(std::size_t(p_ - peek_));
    return result;
  }

 private:
  // ---- Bit input (careful path) ----
  // Fills the bit buffer to at least 56 bits: from the shown bytes, then
  // through NextByte, then zero bytes after the end of the data.
  void Refill() {
    if (end_ - p_ >= 8) {
      bit_buffer_ |= Load64(p_) << bit_count_;
      p_ += (63 - bit_count_) >> 3;
      bit_count_ |= 56;
      return;
    }
    RefillBytes();
  }

  ZVX_NOINLINE void RefillBytes() {
    while (bit_count_ < 56) {
      if (p_ < end_) {
        bit_buffer_ |= std::uint64_t(*p_++) << bit_count_;
      } else if (ended_) {
        pad_ += 8;
      } else {
        in_.Consume(std::size_t(p_ - peek_));
        const int b = in_.NextByte();
        std::size_t shown = 0;
        peek_ = p_ = in_.Peek(shown);
        end_ = p_ + shown;
        if (b < 0) {
          ended_ = true;
          continue;
        }
        bit_buffer_ |= std::uint64_t(b) << bit_count_;
      }
      bit_count_ += 8;
    }
  }

  // A read may begin as long as no padding bit has been consumed.
  bool CanRead() const { return bit_count_ >= pad_; }

  void DropBits(unsigned n) {
    bit_buffer_ >>= n;
    bit_count_ -= n;
  }

  bool ReadBits(unsigned n, std::uint32_t& value) {
    if (bit_count_ < n) Refill();
    if (!CanRead()) return false;
    value = std::uint32_t(bit_buffer_ & ((std::uint64_t(1) << n) - 1));
    DropBits(n);
    return true;
  }

  // Looks up the next code (not consumed). Refills to hold any code plus its
  // extra bits.
  bool Lookup(const std::uint32_t* table, unsigned root, std::uint32_t& entry) {
    if (bit_count_ < 32) Refill();
    if (!CanRead()) return false;
    entry = table[bit_buffer_ & ((1u << root) - 1)];
    if (entry & kLink) entry = table[(entry >> 16) + ((bit_buffer_ >> root) & ((1u << ((entry >> 8) & 15)) - 1))];
    return true;
  }

  // Length or distance: base plus extra bits; consumes code and extra bits.
  std::uint32_t TakeValue(std::uint32_t entry) {
    const unsigned total = entry & 0xFF;
    const std::uint32_t value =
        (entry >> 16) + (std::uint32_t(bit_buffer_ & ((std::uint64_t(1) << total) - 1)) >> ((entry >> 8) & 15));
    DropBits(total);
    return value;
  }

  // ---- Output ----
  void Flush() {
    out_.WriteOutput(window_, kWindow);
    pos_ = 0;
  }

  void PutByte(std::uint8_t b) {
    window_[pos_++] = b;
    if (pos_ == kWindow) Flush();
  }

  // Any match: in runs that keep source and destination inside the window,
  // writing the window out whenever it fills.
  void CopyMatch(std::size_t distance, std::size_t length) {
    while (length != 0) {
      const std::size_t from = (pos_ + kWindow - distance) % kWindow;
      const std::size_t run = std::min({length, kWindow - pos_, kWindow - from});
      std::uint8_t* d = window_ + pos_;
      const std::uint8_t* s = window_ + from;
      if (s < d && std::size_t(d - s) < run) {
        // The bytes from s repeat with period d - s: copy from s in pieces
        // that double as the repeated stretch grows.
        for (std::size_t left = run; left != 0;) {
          const std::size_t n = std::min(left, std::size_t(d - s));
          std::memcpy(d, s, n);
          d += n;
          left -= n;
        }
      } else {
        std::memmove(d, s, run);
      }
      pos_ += run;
      length -= run;
      if (pos_ == kWindow) Flush();
    }
  }

  // ---- Blocks ----
  int Stored() {
    DropBits(bit_count_ & 7);
    std::uint32_t length, complement;
    if (!ReadBits(16, length) || !ReadBits(16, complement)) return kInflateDataError;
    if (length != (~complement & 0xFFFF)) return kInflateDataError;
    while (length != 0) {
      if (bit_count_ == 0 && p_ < end_) {
        bit_buffer_ = 0;  // bits past the count may hold the bytes being copied
        const std::size_t n = std::min({std::size_t(length), std::size_t(end_ - p_), kWindow - pos_});
        std::memcpy(window_ + pos_, p_, n);
        p_ += n;
        pos_ += n;
        length -= std::uint32_t(n);
        if (pos_ == kWindow) Flush();
      } else {
        std::uint32_t b;
        if (!ReadBits(8, b)) return kInflateDataError;
        PutByte(std::uint8_t(b));
        --length;
      }
    }
    return 0;
  }

  int Fixed() {
    TableSet* t = get_fixed_(fixed_slot_);
    if (t == nullptr) return kInflateOutOfMemory;
    if (!t->built) {
      std::uint8_t lengths[kMaxLitCodes];
      std::fill(lengths, lengths + 144, std::uint8_t(8));
      std::fill(lengths + 144, lengths + 256, std::uint8_t(9));
      std::fill(lengths + 256, lengths + 280, std::uint8_t(7));
      std::fill(lengths + 280, lengths + 288, std::uint8_t(8));
      bool empty;
      BuildTable(lengths, kMaxLitCodes, SymbolTemplates().lit[d64_], kLitRootBits, false, t->lit, t->lit_root, empty);
      std::fill(lengths, lengths + kMaxDistCodes, std::uint8_t(5));
      BuildTable(lengths, kMaxDistCodes, SymbolTemplates().dist[d64_], kDistRootBits, false, t->dist, t->dist_root,
                 empty);
      t->built = true;
    }
    return Codes(*t);
  }

  int Dynamic() {
    std::uint32_t hlit, hdist, hclen;
    if (!ReadBits(5, hlit) || !ReadBits(5, hdist) || !ReadBits(4, hclen)) return kInflateDataError;
    // 5-bit counts: at most 288 literal/length and 32 distance codes, all
    // accepted here; unusable symbols are invalid when decoded.
    const unsigned n_lit = hlit + 257, n_dist = hdist + 1;
    std::uint8_t lengths[kMaxLitCodes + kMaxDistCodes] = {};
    for (unsigned i = 0; i < hclen + 4; ++i) {
      std::uint32_t v;
      if (!ReadBits(3, v)) return kInflateDataError;
      lengths[kCodeLengthOrder[i]] = std::uint8_t(v);
    }
    std::uint32_t cl_table[1u << kCodeLengthRootBits];
    unsigned cl_root;
    bool empty;
    int r = BuildTable(lengths, 19, SymbolTemplates().code_length, kCodeLengthRootBits, false, cl_table, cl_root, empty);
    if (r != kBuilt) return r;

    const unsigned total = n_lit + n_dist;
    unsigned previous = 0;
    for (unsigned i = 0; i < total;) {
      std::uint32_t e;
      if (!Lookup(cl_table, cl_root, e)) return kInflateDataError;
      DropBits(e & 0xFF);
      const unsigned sym = e >> 16;
      if (sym < 16) {
        lengths[i++] = std::uint8_t(previous = sym);
        continue;
      }
      std::uint32_t extra;
      unsigned repeat, value = 0;
      if (sym == 16) {
        if (!ReadBits(2, extra)) return kInflateDataError;
        repeat = 3 + extra;
        value = previous;
      } else if (sym == 17) {
        if (!ReadBits(3, extra)) return kInflateDataError;
        repeat = 3 + extra;
      } else {
        if (!ReadBits(7, extra)) return kInflateDataError;
        repeat = 11 + extra;
      }
      if (repeat > total - i) return kInflateDataError;
      std::fill(lengths + i, lengths + i + repeat, std::uint8_t(value));
      i += repeat;
      previous = value;
    }

    if (!dynamic_) {
      dynamic_.reset(new (std::nothrow) TableSet);
      if (!dynamic_) return kInflateOutOfMemory;
    }
    TableSet& t = *dynamic_;
    r = BuildTable(lengths, n_lit, SymbolTemplates().lit[d64_], kLitRootBits, false, t.lit, t.lit_root, empty);
    if (r != kBuilt) return r;
    r = BuildTable(lengths + n_lit, n_dist, SymbolTemplates().dist[d64_], kDistRootBits, true, t.dist, t.dist_root, empty);
    if (r != kBuilt) return r;
    if (empty && n_lit > 257) return kInflateDataError;
    return Codes(t);
  }

  int Codes(const TableSet& t) {
    for (;;) {
      if (budget_ <= 0) {
        out_.PumpOneMessage();
        if (out_.Cancelled()) return kInflateDataError;
        budget_ += kPumpInterval;
      }
      int r;
      if (pos_ > kFastOutputLimit) {
        r = SlowSymbol(t);
      } else if (std::size_t(end_ - p_) >= kFastInputMargin) {
#if defined(ZVX_INFLATE_BMI2)
        if (bmi2_)
          r = d64_ ? DecodeLoopBmi2<true>(t) : DecodeLoopBmi2<false>(t);
        else
#endif
          r = d64_ ? DecodeLoop<true, false>(t) : DecodeLoop<false, false>(t);
      } else {
        r = d64_ ? DecodeLoop<true, true>(t) : DecodeLoop<false, true>(t);
      }
      if (r == kPendingCopy) {
        CopyMatch(pending_distance_, pending_length_);
        continue;
      }
      if (r == kBlockDone) return 0;
      if (r != kMore) return r;
    }
  }

  // One symbol with every check, near the end of the window.
  int SlowSymbol(const TableSet& t) {
    std::uint32_t e;
    if (!Lookup(t.lit, t.lit_root, e)) return kInflateDataError;
    --budget_;
    if (e & kLiteral) {
      DropBits(e & 0xFF);
      PutByte(std::uint8_t(e >> 16));
      return kMore;
    }
    if (e & kEndOfBlock) {
      DropBits(e & 0xFF);
      return kBlockDone;
    }
    if (e & kInvalid) return kInflateDataError;
    const std::uint32_t length = TakeValue(e);
    if (!Lookup(t.dist, t.dist_root, e)) return kInflateDataError;
    if (e & kInvalid) return kInflateDataError;
    CopyMatch(TakeValue(e), length);
    return kMore;
  }

  // The main loop, on local copies of the state, while the window has room
  // for a whole iteration. Unchecked, it runs while the shown input holds
  // enough bytes for every refill of an iteration, and needs no input checks.
  // Checked, it runs near the end of the shown input (until a new load shows
  // plenty again): refills then go through NextByte and the zero padding
  // after the end of the data, and every read checks for consumed padding.
  // Returns kMore when another mode is needed or a pump is due, kBlockDone,
  // or an error.
  template <bool kDeflate64, bool kChecked>
  ZVX_NOINLINE int DecodeLoop(const TableSet& t) {
    return DecodeLoopBody<kDeflate64, kChecked, false>(t);
  }

#if defined(ZVX_INFLATE_BMI2)
  // The unchecked loop again, with BMI2's shifts and bit extraction.
  template <bool kDeflate64>
  ZVX_NOINLINE ZVX_TARGET_BMI2 int DecodeLoopBmi2(const TableSet& t) {
    return DecodeLoopBody<kDeflate64, false, true>(t);
  }
#endif

  template <bool kDeflate64, bool kChecked, bool kBmi2>
  ZVX_ALWAYS_INLINE int DecodeLoopBody(const TableSet& t) {
    if (pos_ > kFastOutputLimit || budget_ <= 0) return kMore;
    std::uint64_t bits = bit_buffer_;
    // Unchecked, only count's low byte is kept: whole entries are
    // subtracted (an entry's low byte is the bits it takes, at most 31, so
    // the borrow of the rest never reaches that byte).
    std::uint32_t count = bit_count_;
    const std::uint8_t* in = p_;
    const std::uint8_t* in_end = end_;
    // Unchecked, the loop is entered with at least kFastInputMargin bytes shown.
    const std::uint8_t* const in_limit = kChecked ? nullptr : end_ - kFastInputMargin;
    std::uint8_t* const w = window_;
    std::uint8_t* const w_end = w + kWindow;
    std::uint8_t* out = w + pos_;
    std::uint8_t* const out_limit = w + kFastOutputLimit;
    int budget = budget_;
    const std::uint32_t* const lit = t.lit;
    const std::uint32_t* const dist = t.dist;
    constexpr std::uint64_t kLitMask = (1u << kLitRootBits) - 1, kDistMask = (1u << kDistRootBits) - 1;
    int result = kMore;

#define ZVX_REFILL()                                     \
  do {                                                   \
    if (!kChecked || in_end - in >= 8) {                 \
      bits |= Load64(in) << (count & 63);                \
      in += 7 - ((count >> 3) & 7);                      \
      count |= 56;                                       \
    } else {                                             \
      bit_buffer_ = bits;                                \
      bit_count_ = count;                                \
      p_ = in;                                           \
      RefillBytes();                                     \
      bits = bit_buffer_;                                \
      count = bit_count_;                                \
      in = p_;                                           \
      in_end = end_;                                     \
    }                                                    \
  } while (0)
// Drops the bits an entry takes (its low byte).
#define ZVX_CONSUME(entry)                          \
  do {                                              \
    const std::uint32_t e_ = (entry);               \
    bits >>= e_ & 63;                               \
    count -= kChecked ? (e_ & 0xFF) : e_;           \
  } while (0)
// A read past consumed padding bits fails (only after the end of the data).
#define ZVX_CHECK_PADDING()              \
  if (kChecked && count < pad_) {        \
    result = kInflateDataError;           \
    break;                               \
  }
    // Each lookup takes its index from bits already held, and refills run
    // beside lookups rather than before them: a refill only adds bits above
    // those held, so an index over held bits is the same after it. At the top
    // of each iteration e is looked up and the bit buffer holds at least 28
    // bits (a literal and the next lookup; a length and a distance's root
    // bits; any code that links to a second-level table), 27 for Deflate64,
    // whose lengths refill first.
    ZVX_REFILL();
    std::uint32_t e = lit[bits & kLitMask];
    do {
      ZVX_CHECK_PADDING();
      if (e & kLiteral) {
        ZVX_CONSUME(e);
        *out++ = std::uint8_t(e >> 16);
        --budget;
        e = lit[bits & kLitMask];
        ZVX_REFILL();
        if (kChecked) continue;
        // Up to four more literals from that refill (4 x 11 bits, leaving
        // 12 for the next lookup).
        if (e & kLiteral) {
          ZVX_CONSUME(e);
          *out++ = std::uint8_t(e >> 16);
          --budget;
          e = lit[bits & kLitMask];
          if (e & kLiteral) {
            ZVX_CONSUME(e);
            *out++ = std::uint8_t(e >> 16);
            --budget;
            e = lit[bits & kLitMask];
            if (e & kLiteral) {
              ZVX_CONSUME(e);
              *out++ = std::uint8_t(e >> 16);
              --budget;
              e = lit[bits & kLitMask];
              if (e & kLiteral) {
                ZVX_CONSUME(e);
                *out++ = std::uint8_t(e >> 16);
                --budget;
                e = lit[bits & kLitMask];
                ZVX_REFILL();
                continue;
              }
            }
          }
          ZVX_REFILL();
        }
      }
      --budget;
      if (e & kSpecial) {
        if (e & kLink) {
          e = lit[(e >> 16) + ((bits >> kLitRootBits) & ((1u << ((e >> 8) & 15)) - 1))];
          if (e & kLiteral) {
            ZVX_CONSUME(e);
            *out++ = std::uint8_t(e >> 16);
            ZVX_REFILL();
            e = lit[bits & kLitMask];
            continue;
          }
        }
        if (e & kEndOfBlock) {
          ZVX_CONSUME(e);
          result = kBlockDone;
          break;
        }
        if (e & kInvalid) {
          result = kInflateDataError;
          break;
        }
      }
      // A length: code and extra bits (at most 15 + 5, or 15 + 16 for
      // Deflate64, which refills first).
      if (kDeflate64) ZVX_REFILL();
      std::uint32_t length = (e >> 16) + ExtraBits<kBmi2>(bits, e);
      ZVX_CONSUME(e);
      ZVX_CHECK_PADDING();
      // The distance's root bits are held; the refill beside its lookup
      // covers the rest of its code and extra bits (at most 15 + 13, or
      // 15 + 14) and leaves 28 (27) bits for the next iteration.
      const std::uint64_t held = bits;
      ZVX_REFILL();
      e = dist[held & kDistMask];
      if (e & kSpecial) {
        if (e & kLink) e = dist[(e >> 16) + ((bits >> kDistRootBits) & ((1u << ((e >> 8) & 15)) - 1))];
        if (e & kInvalid) {
          result = kInflateDataError;
          break;
        }
      }
      const std::size_t distance = (e >> 16) + ExtraBits<kBmi2>(bits, e);
      ZVX_CONSUME(e);
      e = lit[bits & kLitMask];

      // The source wraps to the window's end when it lies before its start
      // (from the previous pass over the window). Forward copying stays
      // right even when that source lies just ahead of d (Deflate64
      // distances near 65,536; a distance of 65,536 copies each byte onto
      // itself). A source that would run over the window's end, which
      // includes every wrapped source less than 8 bytes back, and a long
      // Deflate64 match are copied outside, so that the loop holds no call.
      std::uint8_t* d = out;
      const std::uint8_t* s = w + ((std::size_t(out - w) - distance) & (kWindow - 1));
      if (std::size_t(w_end - s) < length + kCopySlack || (kDeflate64 && length > kMaxFastLength)) {
        pending_distance_ = distance;
        pending_length_ = length;
        result = kPendingCopy;
        break;
      }
      std::uint8_t* const stop = d + length;
      out = stop;
      // The wide copies below write up to kCopySlack bytes past the match.
      // Those window bytes are more than 65,536 - kCopySlack back: only
      // Deflate64 may still need them, so it keeps them aside.
      std::uint8_t saved[kCopySlack];
      if (kDeflate64) std::memcpy(saved, stop, kCopySlack);
      if (distance >= 16) {
        // Each step reads only bytes already in place; most matches take
        // the first 40 bytes without a loop.
        Copy16(d, s);
        Copy16(d + 16, s + 16);
        Copy8(d + 32, s + 32);
        d += 40;
        s += 40;
        while (d < stop) {
          Copy16(d, s);
          Copy16(d + 16, s + 16);
          d += 32;
          s += 32;
        }
      } else if (distance >= 8) {
        Copy8(d, s);
        Copy8(d + 8, s + 8);
        Copy8(d + 16, s + 16);
        Copy8(d + 24, s + 24);
        Copy8(d + 32, s + 32);
        d += 40;
        s += 40;
        while (d < stop) {
          Copy8(d, s);
          Copy8(d + 8, s + 8);
          d += 16;
          s += 16;
        }
      } else if (distance == 1) {
        const std::uint64_t v = 0x0101010101010101ull * *s;
        do {
          std::memcpy(d, &v, 8);
          std::memcpy(d + 8, &v, 8);
          d += 16;
        } while (d < stop);
      } else {
        // Lay down the first 8 bytes one by one, then copy from a whole
        // number of periods (at least 8 bytes) back.
        for (int k = 0; k < 8; ++k) d[k] = s[k];
        if (stop > d + 8) {
          // The smallest multiple of the distance that is at least 8.
          static constexpr std::uint8_t kLag[8] = {0, 8, 8, 9, 8, 10, 12, 14};
          const std::size_t lag = kLag[distance];
          std::uint8_t* dd = d + 8;
          const std::uint8_t* ss = dd - lag;
          do {
            Copy8(dd, ss);
            dd += 8;
            ss += 8;
          } while (dd < stop);
        }
      }
      if (kDeflate64) std::memcpy(stop, saved, kCopySlack);
    } while (out <= out_limit && budget > 0 && (kChecked ? std::size_t(in_end - in) < kFastInputMargin : in <= in_limit));
#undef ZVX_REFILL
#undef ZVX_CHECK_PADDING
#undef ZVX_CONSUME
    bit_buffer_ = bits;
    bit_count_ = count & 0xFF;
    p_ = in;
    pos_ = std::size_t(out - w);
    budget_ = budget;
    return result;
  }

  const bool d64_;
#if defined(ZVX_INFLATE_BMI2)
  const bool bmi2_ = GetCpuFeatures().bmi2;
#endif
  InflateSource& in_;
  InflateSink& out_;
  std::uint8_t* const window_;
  FixedGetter get_fixed_;
  void* fixed_slot_;
  std::unique_ptr<TableSet> dynamic_;

  // Bytes shown by the source: [peek_, end_), taken up to p_.
  const std::uint8_t* peek_ = nullptr;
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  unsigned pad_ = 0;  // zero bits added after the end of the data
  bool ended_ = false;

  std::size_t pos_ = 0;
  int budget_ = kPumpInterval;
  std::size_t pending_distance_ = 0, pending_length_ = 0;
};

}  // namespace

Inflater::Inflater() = default;
Inflater::~Inflater() = default;

int Inflater::Inflate(bool deflate64, InflateSource& in, InflateSink& out, std::uint8_t* window) {
  const FixedGetter get_fixed = [](void* slot) -> TableSet* {
    auto& tables = *static_cast<std::unique_ptr<Tables>*>(slot);
    if (!tables) tables.reset(new (std::nothrow) Tables);
    return tables.get();
  };
  Decoder decoder(deflate64, in, out, window, get_fixed, &fixed_[deflate64 ? 1 : 0]);
  return decoder.Run();
}

}  // namespace zvx
