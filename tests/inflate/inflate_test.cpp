// Hand-made streams for each rule of the decoder: block types, stored blocks,
// the codes a dynamic block may carry, Deflate64's differences, the end of the
// data, window-sized output, progress and cancelling.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "inflate_support.h"
#include "sfx/zip/crc32.h"

namespace zvx {
namespace {

using namespace test;

constexpr unsigned kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A literal, or a match when length != 0.
struct Op {
  char literal;
  unsigned length, distance;
};
Op L(char c) { return {c, 0, 0}; }
Op M(unsigned length, unsigned distance) { return {0, length, distance}; }

// What the ops produce (a distance before the start reads zeros, as in the
// zeroed window the helpers pass).
std::string Apply(const std::vector<Op>& ops) {
  std::string out;
  for (const Op& op : ops) {
    if (op.length == 0) {
      out += op.literal;
      continue;
    }
    for (unsigned k = 0; k < op.length; ++k)
      out += op.distance > out.size() ? '\0' : out[out.size() - op.distance];
  }
  return out;
}

void Emit(const BlockWriter& b, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    if (op.length == 0)
      b.Literal(std::uint8_t(op.literal));
    else
      b.Match(op.length, op.distance);
  }
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

void StoredBlock(BitWriter& w, bool final, const std::string& data, std::uint32_t complement_xor = 0) {
  w.Bits(final, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  const auto n = std::uint32_t(data.size());
  w.Bits(n, 16);
  w.Bits((~n ^ complement_xor) & 0xFFFF, 16);
  for (char c : data) w.Byte(std::uint8_t(c));
}

Bytes FixedStream(const std::vector<Op>& ops) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
  const BlockWriter b{w, lit, dist};
  Emit(b, ops);
  b.End();
  return w.Finish();
}

// A code-length symbol with the value of its extra bits.
struct ClItem {
  unsigned symbol;
  std::uint32_t extra;
};

void DynamicHeader(BitWriter& w, bool final, unsigned n_lit, unsigned n_dist, const std::vector<unsigned>& cl_lengths,
                   const std::vector<ClItem>& items) {
  w.Bits(final, 1);
  w.Bits(2, 2);
  w.Bits(n_lit - 257, 5);
  w.Bits(n_dist - 1, 5);
  unsigned n_cl = 19;
  while (n_cl > 4 && cl_lengths[kClOrder[n_cl - 1]] == 0) --n_cl;
  w.Bits(n_cl - 4, 4);
  for (unsigned i = 0; i < n_cl; ++i) w.Bits(cl_lengths[kClOrder[i]], 3);
  const HuffmanCode cl(cl_lengths);
  for (const ClItem& item : items) {
    cl.Write(w, item.symbol);
    if (item.symbol == 16) w.Bits(item.extra, 2);
    if (item.symbol == 17) w.Bits(item.extra, 3);
    if (item.symbol == 18) w.Bits(item.extra, 7);
  }
}

// Symbols 0-15 with four bits each: every length sent as itself.
std::vector<unsigned> PlainClCode() {
  std::vector<unsigned> cl(19, 0);
  for (unsigned s = 0; s < 16; ++s) cl[s] = 4;
  return cl;
}

std::vector<ClItem> PlainItems(const std::vector<unsigned>& lit, const std::vector<unsigned>& dist) {
  std::vector<ClItem> items;
  for (unsigned l : lit) items.push_back({l, 0});
  for (unsigned l : dist) items.push_back({l, 0});
  return items;
}

// Lengths for n symbols, the listed ones set.
std::vector<unsigned> Lengths(unsigned n, std::initializer_list<std::pair<unsigned, unsigned>> set) {
  std::vector<unsigned> l(n, 0);
  for (const auto& [symbol, length] : set) l.at(symbol) = length;
  return l;
}

// A final dynamic block with the given codes; body writes the symbols (its
// writer's codes are usable only for complete or non-empty codes).
Bytes DynamicStream(const std::vector<unsigned>& lit, const std::vector<unsigned>& dist,
                    const std::function<void(BitWriter&, const HuffmanCode&, const HuffmanCode&)>& body) {
  BitWriter w;
  DynamicHeader(w, true, unsigned(lit.size()), unsigned(dist.size()), PlainClCode(), PlainItems(lit, dist));
  const HuffmanCode l(lit), d(dist);
  body(w, l, d);
  return w.Finish();
}

// The usual literal/length code of the dynamic cases: 'a', 'b', end of block
// and length 3 (symbol 257), two bits each.
std::vector<unsigned> AbLit(unsigned n_lit = 258) { return Lengths(n_lit, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}); }

void AbBody(BitWriter& w, const HuffmanCode& l, const HuffmanCode& d, unsigned distance) {
  const BlockWriter b{w, l, d};
  b.Literals("ab");
  b.Match(3, distance);
  b.End();
}

struct Case {
  const char* name;
  std::function<Bytes()> stream;
  int deflate_result;  // -1: not decoded as Deflate
  int deflate64_result;
  std::string output;  // when the result is 0
};

class InflateCases : public ::testing::TestWithParam<Case> {};

TEST_P(InflateCases, ResultAndOutput) {
  const Case& c = GetParam();
  const Bytes packed = c.stream();
  for (const bool d64 : {false, true}) {
    const int expected = d64 ? c.deflate64_result : c.deflate_result;
    if (expected < 0) continue;
    for (const std::size_t max_load : {std::size_t(1), std::size_t(7), std::size_t(100000)}) {
      SCOPED_TRACE(std::string(d64 ? "Deflate64" : "Deflate") + ", loads up to " + std::to_string(max_load));
      const Decoded d = Decode(packed, d64, 7, max_load);
      EXPECT_EQ(d.result, expected);
      if (expected == 0) {
        EXPECT_EQ(Str(d.output), c.output);
        EXPECT_TRUE(d.sink.BlocksWellFormed());
      }
    }
  }
}

const Case kCases[] = {
    // ---- Block types and stored blocks ----
    {"EmptyStoredFinalBlock",
     [] {
       BitWriter w;
       StoredBlock(w, true, "");
       return w.Finish();
     },
     0, 0, ""},
    {"StoredThenFixed",
     [] {
       BitWriter w;
       StoredBlock(w, false, "hello ");
       w.Bits(1, 1);
       w.Bits(1, 2);
       const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
       const BlockWriter b{w, lit, dist};
       b.Literals("world");
       b.End();
       return w.Finish();
     },
     0, 0, "hello world"},
    {"StoredComplementMismatch",
     [] {
       BitWriter w;
       StoredBlock(w, true, "abc", 0x0100);
       return w.Finish();
     },
     1, 1, ""},
    {"BlockType3",
     [] {
       BitWriter w;
       w.Bits(1, 1);
       w.Bits(3, 2);
       w.Bits(0, 13);
       return w.Finish();
     },
     2, 2, ""},
    // The first header bit reads as zero padding; the next read fails.
    {"EmptyInput", [] { return Bytes{}; }, 1, 1, ""},

    // ---- End of the data ----
    {"StoredOneByteShortReadsAZero",
     [] {
       BitWriter w;
       StoredBlock(w, true, "hello");
       Bytes b = w.Finish();
       b.pop_back();
       return b;
     },
     0, 0, std::string("hell\0", 5)},
    {"StoredTwoBytesShort",
     [] {
       BitWriter w;
       StoredBlock(w, true, "hello");
       Bytes b = w.Finish();
       b.resize(b.size() - 2);
       return b;
     },
     1, 1, ""},
    {"FixedEndsInsideLastCode",
     [] {
       // 3 header bits, 3 literals of 8 bits, end of block (7 zero bits):
       // the fifth byte holds only end-of-block bits.
       Bytes b = FixedStream({L('a'), L('b'), L('c')});
       EXPECT_EQ(b.size(), 5u);
       b.pop_back();
       return b;
     },
     0, 0, "abc"},
    {"FixedEndsBeforeLastCode",
     [] {
       Bytes b = FixedStream({L('a'), L('b'), L('c')});
       b.resize(3);
       return b;
     },
     1, 1, ""},
    {"FixedMissingFinalBlock",
     [] {
       BitWriter w;
       StoredBlock(w, false, "abc");
       return w.Finish();
     },
     1, 1, ""},

    // ---- Fixed-code symbols ----
    {"FixedLiteralLength286",
     [] {
       BitWriter w;
       w.Bits(1, 1);
       w.Bits(1, 2);
       FixedLiteralCode().Write(w, 286);
       w.Bits(0, 16);
       return w.Finish();
     },
     1, 1, ""},
    {"FixedLiteralLength287",
     [] {
       BitWriter w;
       w.Bits(1, 1);
       w.Bits(1, 2);
       FixedLiteralCode().Write(w, 287);
       w.Bits(0, 16);
       return w.Finish();
     },
     1, 1, ""},
    // Length 258 is symbol 285: Deflate only.
    {"FixedMatches", [] { return FixedStream({L('x'), L('y'), M(5, 2), M(258, 1), M(3, 7)}); }, 0, -1,
     Apply({L('x'), L('y'), M(5, 2), M(258, 1), M(3, 7)})},
    {"DistanceBeforeTheStart", [] { return FixedStream({L('q'), M(4, 3)}); }, 0, 0, Apply({L('q'), M(4, 3)})},

    // ---- Dynamic blocks: distance code counts and use ----
    {"Dynamic30DistanceCodes",
     [] { return DynamicStream(AbLit(), Lengths(30, {{0, 1}, {1, 1}}), [](auto& w, auto& l, auto& d) { AbBody(w, l, d, 1); }); },
     0, 0, "abbbb"},
    {"Dynamic31DistanceCodes",
     [] { return DynamicStream(AbLit(), Lengths(31, {{0, 1}, {1, 1}}), [](auto& w, auto& l, auto& d) { AbBody(w, l, d, 2); }); },
     0, 0, "ababa"},
    {"Dynamic32DistanceCodesUnusedHigh",
     [] {
       return DynamicStream(AbLit(), Lengths(32, {{0, 2}, {1, 2}, {30, 2}, {31, 2}}),
                            [](auto& w, auto& l, auto& d) { AbBody(w, l, d, 2); });
     },
     0, 0, "ababa"},
    {"Dynamic32DistanceCodesUsingCode30",
     [] {
       return DynamicStream(AbLit(), Lengths(32, {{0, 1}, {30, 1}}),
                            [](auto& w, auto& l, auto& d) { AbBody(w, l, d, 32769); });
     },
     1, 0, std::string("ab\0\0\0", 5)},
    {"DynamicUsingCode31",
     [] {
       return DynamicStream(AbLit(), Lengths(32, {{0, 1}, {31, 1}}),
                            [](auto& w, auto& l, auto& d) { AbBody(w, l, d, 49153 + 16383); });
     },
     1, 0, std::string("ab\0\0\0", 5)},
    {"IncompleteDistanceCode",
     [] { return DynamicStream(AbLit(), Lengths(2, {{0, 1}}), [](auto& w, auto& l, auto& d) { AbBody(w, l, d, 1); }); },
     0, 0, "abbbb"},
    {"IncompleteDeepDistanceCode",
     [] { return DynamicStream(AbLit(), Lengths(4, {{3, 15}}), [](auto& w, auto& l, auto& d) { AbBody(w, l, d, 4); }); },
     0, 0, Apply({L('a'), L('b'), M(3, 4)})},
    {"UnassignedDistanceCodeUsed",
     [] {
       return DynamicStream(AbLit(), Lengths(2, {{0, 1}}), [](BitWriter& w, const HuffmanCode& l, const HuffmanCode&) {
         l.Write(w, 'a');
         l.Write(w, 257);
         w.Code(1, 1);  // no distance code starts with 1
         l.Write(w, 256);
       });
     },
     1, 1, ""},
    {"UnassignedDeepDistanceCodeUsed",
     [] {
       return DynamicStream(AbLit(), Lengths(4, {{3, 15}}), [](BitWriter& w, const HuffmanCode& l, const HuffmanCode&) {
         l.Write(w, 'a');
         l.Write(w, 257);
         w.Code(1, 15);
         l.Write(w, 256);
       });
     },
     1, 1, ""},
    {"NoDistanceCodesLiteralsOnly",
     [] {
       return DynamicStream(Lengths(257, {{'a', 1}, {256, 1}}), Lengths(1, {}),
                            [](BitWriter& w, const HuffmanCode& l, const HuffmanCode&) {
                              l.Write(w, 'a');
                              l.Write(w, 'a');
                              l.Write(w, 256);
                            });
     },
     0, 0, "aa"},
    {"NoDistanceCodesWithLengthCodes",
     [] {
       return DynamicStream(Lengths(258, {{'a', 1}, {256, 1}}), Lengths(1, {}),
                            [](BitWriter& w, const HuffmanCode& l, const HuffmanCode&) { l.Write(w, 256); });
     },
     1, 1, ""},

    // ---- Dynamic blocks: rejected codes ----
    {"IncompleteLiteralLengthCode",
     [] {
       return DynamicStream(Lengths(258, {{'a', 1}, {256, 2}}), Lengths(1, {{0, 1}}),
                            [](BitWriter& w, const HuffmanCode& l, const HuffmanCode&) { l.Write(w, 256); });
     },
     1, 1, ""},
    {"SingleLiteralLengthCode",
     [] {
       return DynamicStream(Lengths(257, {{256, 1}}), Lengths(1, {{0, 1}}),
                            [](BitWriter& w, const HuffmanCode& l, const HuffmanCode&) { l.Write(w, 256); });
     },
     1, 1, ""},
    {"OverSubscribedLiteralLengthCode",
     [] {
       return DynamicStream(Lengths(258, {{'a', 1}, {'b', 1}, {256, 1}}), Lengths(1, {{0, 1}}),
                            [](BitWriter&, const HuffmanCode&, const HuffmanCode&) {});
     },
     2, 2, ""},
    {"OverSubscribedDistanceCode",
     [] {
       return DynamicStream(AbLit(), Lengths(3, {{0, 1}, {1, 1}, {2, 1}}),
                            [](BitWriter&, const HuffmanCode&, const HuffmanCode&) {});
     },
     2, 2, ""},
    {"IncompleteLiteralLengthBeforeOverSubscribedDistance",
     [] {
       return DynamicStream(Lengths(258, {{'a', 1}, {256, 2}}), Lengths(3, {{0, 1}, {1, 1}, {2, 1}}),
                            [](BitWriter&, const HuffmanCode&, const HuffmanCode&) {});
     },
     1, 1, ""},
    {"OverSubscribedCodeLengthCode",
     [] {
       BitWriter w;
       DynamicHeader(w, true, 257, 1, std::vector<unsigned>(19, 1), {});
       w.Bits(0, 32);
       return w.Finish();
     },
     2, 2, ""},
    {"IncompleteCodeLengthCode",
     [] {
       std::vector<unsigned> cl = PlainClCode();
       cl[15] = 0;
       BitWriter w;
       DynamicHeader(w, true, 257, 1, cl, {});
       w.Bits(0, 32);
       return w.Finish();
     },
     1, 1, ""},
    {"EmptyCodeLengthCode",
     [] {
       BitWriter w;
       DynamicHeader(w, true, 257, 1, std::vector<unsigned>(19, 0), {});
       w.Bits(0, 32);
       return w.Finish();
     },
     1, 1, ""},

    // ---- Dynamic blocks: repeat codes ----
    {"RepeatCodes",
     [] {
       // 'a'-'d' three bits (the last three by code 16), end of block and
       // 257 two bits; zeros by codes 17 and 18; one distance code.
       std::vector<unsigned> cl(19, 0);
       cl[1] = cl[2] = cl[3] = cl[17] = 3;
       cl[16] = cl[18] = 2;
       BitWriter w;
       DynamicHeader(w, true, 258, 1, cl,
                     {{18, 97 - 11}, {3, 0}, {16, 0}, {18, 127}, {17, 7}, {17, 4}, {2, 0}, {2, 0}, {1, 0}});
       const HuffmanCode l(Lengths(258, {{'a', 3}, {'b', 3}, {'c', 3}, {'d', 3}, {256, 2}, {257, 2}}));
       const HuffmanCode d(Lengths(1, {{0, 1}}));
       const BlockWriter b{w, l, d};
       b.Literals("abcd");
       b.Match(3, 1);
       b.End();
       return w.Finish();
     },
     0, 0, "abcdddd"},
    {"RepeatFirstMeansZero",
     [] {
       // Code 16 first repeats length 0 (symbols 0-2), then each length as itself.
       std::vector<unsigned> cl(19, 0);
       cl[0] = 1;
       cl[1] = cl[16] = 2;
       const std::vector<unsigned> lit = Lengths(257, {{'a', 1}, {256, 1}});
       std::vector<ClItem> items{{16, 0}};
       for (unsigned s = 3; s < 257; ++s) items.push_back({lit[s], 0});
       items.push_back({0, 0});
       BitWriter w;
       DynamicHeader(w, true, 257, 1, cl, items);
       const HuffmanCode l(lit);
       l.Write(w, 'a');
       l.Write(w, 256);
       return w.Finish();
     },
     0, 0, "a"},
    {"RepeatPastTheEnd",
     [] {
       std::vector<unsigned> cl(19, 0);
       cl[18] = 1;
       cl[0] = 1;
       BitWriter w;
       DynamicHeader(w, true, 258, 1, cl, {{18, 127}, {18, 127}});
       return w.Finish();
     },
     1, 1, ""},
    {"TruncatedDynamicHeader",
     [] {
       BitWriter w;
       DynamicHeader(w, true, 258, 1, PlainClCode(), {{0, 0}, {0, 0}});
       return w.Finish();
     },
     1, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, InflateCases, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Codes of every length from 1 to 15 on both tables, so most symbols go
// through second-level tables.
TEST(Inflate, DeepCodes) {
  // Sixteen symbols with lengths 1, 2, ..., 14, 15, 15: a complete code.
  const unsigned lit_symbols[16] = {'a', 'b', 257, 'c', 'd', 258, 'e', 'f', 270, 'g', 'h', 280, 'i', 284, 256, 'j'};
  std::vector<unsigned> lit(286, 0), dist(16, 0);
  for (unsigned i = 0; i < 16; ++i) {
    lit[lit_symbols[i]] = std::min(i + 1, 15u);
    dist[i] = std::min(i + 1, 15u);
  }
  const std::vector<Op> ops = {L('a'), L('b'), L('c'), L('d'), L('e'), L('f'), L('g'), L('h'), L('i'), L('j'),
                               M(3, 1),   M(4, 2),   M(25, 3),  M(120, 4),  M(240, 5), M(3, 8),   M(3, 9),
                               M(3, 13),  M(3, 17),  M(3, 25),  M(3, 33),  M(3, 49),  M(3, 65),  M(3, 97),
                               M(3, 129), M(3, 193), M(3, 200), M(4, 256), L('j'), L('i')};
  const std::string expected = Apply(ops);
  const Bytes packed = DynamicStream(lit, dist, [&](BitWriter& w, const HuffmanCode& l, const HuffmanCode& d) {
    const BlockWriter b{w, l, d};
    Emit(b, ops);
    b.End();
  });
  for (const bool d64 : {false, true}) {
    const Decoded d = Decode(packed, d64, 3, 5);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(Str(d.output), expected);
  }
}

// Distance codes 30 and 31 after enough history: an error in Deflate, far
// copies in Deflate64.
TEST(Inflate, FarDistanceCodes) {
  std::string history;
  std::mt19937 rng(5);
  for (int i = 0; i < 60000; ++i) history += char('a' + rng() % 26);
  const std::vector<Op> ops = {M(20, 32769 + 5), M(12, 50000), M(7, 59999), M(258, 60000)};
  std::string expected = history;
  for (const Op& op : ops)
    for (unsigned k = 0; k < op.length; ++k) expected += expected[expected.size() - op.distance];

  BitWriter w;
  StoredBlock(w, false, history);
  w.Bits(1, 1);
  w.Bits(1, 2);
  const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
  const BlockWriter b{w, lit, dist};
  for (const Op& op : ops) {
    // Deflate64 has no 258 length symbol: 227 + 31 (284).
    const Coded l = op.length == 258 ? Coded{284, 5, 31} : LengthSymbol(op.length);
    lit.Write(w, l.symbol);
    w.Bits(l.extra, l.extra_bits);
    const Coded d = DistanceSymbol(op.distance);
    dist.Write(w, d.symbol);
    w.Bits(d.extra, d.extra_bits);
  }
  b.End();
  const Bytes packed = w.Finish();

  const Decoded d64 = Decode(packed, true);
  EXPECT_EQ(d64.result, 0);
  EXPECT_TRUE(Str(d64.output) == expected);
  EXPECT_EQ(Decode(packed, false).result, 1);
}

// In Deflate64 a distance may reach almost a whole window back, up to bytes
// just past a fresh match: copying that match must leave them alone.
TEST(Inflate, Deflate64MatchesKeepFarWindowBytes) {
  std::string history;
  for (int i = 0; i < 65536; ++i) history += char(i * 7 % 251);
  const std::vector<Op> ops = {L('x'), M(3, 1), M(10, 65533), M(20, 9), M(8, 65536), M(12, 65521)};
  std::string expected = history;
  for (const Op& op : ops) {
    if (op.length == 0) expected += op.literal;
    for (unsigned k = 0; k < op.length; ++k) expected += expected[expected.size() - op.distance];
  }
  BitWriter w;
  StoredBlock(w, false, history.substr(0, 65535));
  StoredBlock(w, false, history.substr(65535));
  w.Bits(1, 1);
  w.Bits(1, 2);
  const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
  const BlockWriter b{w, lit, dist};
  Emit(b, ops);
  b.Literals(std::string(50, 'y'));  // input enough for the fast loop
  b.End();
  expected += std::string(50, 'y');
  const Decoded d = Decode(w.Finish(), true, 1, std::size_t(1) << 20);
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(Str(d.output) == expected);
}

// Length code 285: 258 in Deflate; in Deflate64 3 plus 16 extra bits.
TEST(Inflate, LengthCode285) {
  const auto stream = [](bool extra_bits, std::uint32_t extra) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
    lit.Write(w, 'A');
    lit.Write(w, 285);
    if (extra_bits) w.Bits(extra, 16);
    dist.Write(w, 0);
    lit.Write(w, 256);
    return w.Finish();
  };
  const struct {
    bool deflate64;
    bool extra_bits;
    std::uint32_t extra;
    std::size_t length;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {false, false, 0, 1 + 258, {259}},
      {true, true, 0, 1 + 3, {4}},
      {true, true, 0xFFFF, 1 + 65538, {65536, 3}},
      {true, true, 65535 - 3, 65536, {65536}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const Decoded d = Decode(stream(c.extra_bits, c.extra), c.deflate64);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.output, Bytes(c.length, 'A'));
    EXPECT_EQ(d.sink.blocks, c.blocks);
  }
}

// Deflate64's widest symbols back to back: length code 285 (a 15-bit code and
// 16 extra bits) right after far distances (a 15-bit code and 14 extra bits),
// in one load, so that the fast loop decodes them with the fewest bits left
// over from the match before.
TEST(Inflate, Deflate64WidestSymbolsInARow) {
  std::string history;
  std::mt19937 rng(7);
  for (int i = 0; i < 65536; ++i) history += char('a' + rng() % 26);
  // Complete codes: lengths 1 to 14, then two of 15.
  std::vector<unsigned> lit(286, 0), dist(32, 0);
  for (unsigned i = 0; i < 14; ++i) {
    lit['a' + i] = i + 1;
    dist[i] = i + 1;
  }
  lit[256] = lit[285] = 15;
  dist[30] = dist[31] = 15;

  BitWriter w;
  StoredBlock(w, false, history.substr(0, 65535));
  StoredBlock(w, false, history.substr(65535));
  DynamicHeader(w, true, 286, 32, PlainClCode(), PlainItems(lit, dist));
  const HuffmanCode l(lit), d(dist);
  std::string expected = history;
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned length = 3 + k * 37 % 250, distance = 49153 + k * 4099 % 16384;
    l.Write(w, 285);
    w.Bits(length - 3, 16);
    d.Write(w, 31);
    w.Bits(distance - 49153, 14);
    for (unsigned i = 0; i < length; ++i) expected += expected[expected.size() - distance];
  }
  l.Write(w, 256);
  const Decoded got = Decode(w.Finish(), true, 1, std::size_t(1) << 20);
  EXPECT_EQ(got.result, 0);
  EXPECT_TRUE(Str(got.output) == expected);
}

// Output goes out in window-sized blocks; the final flush writes what is left,
// and nothing when the window has just been written.
TEST(Inflate, WindowSizedOutputBlocks) {
  const auto stored = [](std::size_t total) {
    BitWriter w;
    std::string data;
    for (std::size_t i = 0; i < total; ++i) data += char('a' + i % 23);
    while (data.size() > 65535) {
      StoredBlock(w, false, data.substr(0, 65535));
      data.erase(0, 65535);
    }
    StoredBlock(w, true, data);
    return std::make_pair(w.Finish(), data);
  };
  const struct {
    std::size_t total;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {0, {}}, {1, {1}}, {65535, {65535}}, {65536, {65536}}, {65537, {65536, 1}}, {3 * 65536, {65536, 65536, 65536}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    const Bytes packed = stored(c.total).first;
    for (const std::size_t max_load : {std::size_t(1), std::size_t(8192), std::size_t(1) << 20}) {
      const Decoded d = Decode(packed, false, 9, max_load);
      EXPECT_EQ(d.result, 0);
      EXPECT_EQ(d.sink.blocks, c.blocks);
      ASSERT_EQ(d.output.size(), c.total);
      for (std::size_t i = 0; i < c.total; ++i)
        if (d.output[i] != std::uint8_t('a' + i % 23)) FAIL() << "byte " << i;
    }
  }
}

// Literal runs that fill the window up to its last byte, whatever the
// position they start at: the window goes out whole, once.
TEST(Inflate, LiteralsUpToTheWindowEnd) {
  const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
  for (std::size_t lead = 0; lead < 4; ++lead) {
    SCOPED_TRACE(lead);
    BitWriter w;
    StoredBlock(w, false, std::string(lead, 's'));
    w.Bits(1, 1);
    w.Bits(1, 2);
    const BlockWriter b{w, lit, dist};
    std::string expected(lead, 's');
    for (int i = 0; i < 70000; ++i) expected += char('a' + i % 7);
    b.Literals(expected.substr(lead));
    b.End();
    const Decoded d = Decode(w.Finish(), false, 1, std::size_t(1) << 20);
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(Str(d.output) == expected);
    EXPECT_EQ(d.sink.blocks, (std::vector<std::size_t>{65536, expected.size() - 65536}));
  }
}

// A distance before the entry's start copies what the window holds.
TEST(Inflate, MatchBeforeStartCopiesWindow) {
  const Bytes packed = FixedStream({M(6, 10), L('z')});
  std::vector<std::uint8_t> window(kInflateWindowSize);
  for (std::size_t i = 0; i < window.size(); ++i) window[i] = std::uint8_t(i * 7);
  Inflater inflater;
  LoadSource source(packed, [] { return std::size_t(3); });
  RecordingSink sink;
  EXPECT_EQ(inflater.Inflate(false, source, sink, window.data()), 0);
  Bytes expected;
  for (std::size_t i = 65526; i < 65532; ++i) expected.push_back(std::uint8_t(i * 7));
  expected.push_back('z');
  EXPECT_EQ(sink.output, expected);
}

// Blocks of many literals: a message pump every 65,536 symbols, progress
// after each block, and a cancel stops at the next pump or block end.
TEST(Inflate, PumpProgressAndCancel) {
  const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
  BitWriter w;
  for (int block = 0; block < 2; ++block) {
    w.Bits(block == 1, 1);
    w.Bits(1, 2);
    const BlockWriter b{w, lit, dist};
    for (int i = 0; i < 100000; ++i) b.Literal(std::uint8_t('a' + i % 3));
    b.End();
  }
  const Bytes packed = w.Finish();
  const auto run = [&](int cancel_at_pump) {
    Inflater inflater;
    LoadSource source(packed, [] { return std::size_t(8192); });
    RecordingSink sink;
    sink.cancel_at_pump = cancel_at_pump;
    std::vector<std::uint8_t> window(kInflateWindowSize);
    const int result = inflater.Inflate(false, source, sink, window.data());
    return std::make_pair(result, sink);
  };
  {
    const auto [result, sink] = run(0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sink.output.size(), 200000u);
    EXPECT_EQ(sink.pumps, 200002 / 65536);
    EXPECT_EQ(sink.progress, 2);
  }
  {
    const auto [result, sink] = run(2);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sink.pumps, 2);
    EXPECT_EQ(sink.progress, 1);
  }
  {
    // Cancelled before the first pump: the first block's end stops the run.
    BitWriter s;
    StoredBlock(s, false, "abc");
    StoredBlock(s, true, "def");
    const Bytes two = s.Finish();
    LoadSource source(two, [] { return std::size_t(8192); });
    RecordingSink sink;
    sink.cancelled = true;
    std::vector<std::uint8_t> window(kInflateWindowSize);
    Inflater inflater;
    EXPECT_EQ(inflater.Inflate(false, source, sink, window.data()), 1);
    EXPECT_EQ(sink.progress, 0);
  }
}

// The fixed tables are kept per variant: alternating runs of one decoder see
// each variant's own distance codes 30 and 31.
TEST(Inflate, FixedTablesPerVariant) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  const HuffmanCode lit = FixedLiteralCode(), dist = FixedDistanceCode();
  const BlockWriter b{w, lit, dist};
  b.Literal('x');
  b.Match(3, 49153);
  b.End();
  const Bytes packed = w.Finish();
  for (const bool deflate64_first : {false, true}) {
    Inflater inflater;
    for (int round = 0; round < 2; ++round) {
      for (const bool d64 : {deflate64_first, !deflate64_first}) {
        const Decoded d = Decode(inflater, packed, d64);
        EXPECT_EQ(d.result, d64 ? 0 : 1) << "deflate64=" << d64 << " round " << round;
      }
    }
  }
}

// A Deflate64 entry made by 7-Zip (fixtures/README.md), checked against the
// size and CRC-32 its archive gives.
TEST(Inflate, SevenZipDeflate64Fixture) {
  std::ifstream file(std::string(ZVX_INFLATE_FIXTURES) + "/deflate64_far.zip", std::ios::binary);
  ASSERT_TRUE(file) << "cannot open the fixture";
  const Bytes zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ZipEntry entry;
  ASSERT_TRUE(FirstZipEntry(zip, entry));
  ASSERT_EQ(entry.method, 9u);
  const Bytes& packed = entry.packed;

  for (const std::size_t max_load : {std::size_t(3), std::size_t(8192)}) {
    const Decoded d = Decode(packed, true, 11, max_load);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.output.size(), entry.size);
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, d.output.data(), d.output.size()), entry.crc);
  }
  // Its far repeats use distance codes 30 and 31, invalid in Deflate.
  EXPECT_EQ(Decode(packed, false).result, 1);
}

}  // namespace
}  // namespace zvx
