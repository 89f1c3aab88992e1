// Deflate (method 8) and Deflate64 (method 9) decoding of one entry's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zvx {

constexpr std::size_t kInflateWindowSize = 65536;

// The packed bytes of one entry, as the archive reader makes them available
// (already decrypted). The fast path reads what Peek shows and consumes it;
// NextByte loads more and returns -1 after the entry's last byte.
class InflateSource {
 public:
  virtual ~InflateSource() = default;
  virtual const std::uint8_t* Peek(std::size_t& available) = 0;
  virtual void Consume(std::size_t n) = 0;
  virtual int NextByte() = 0;
};

// Where decoded bytes and progress go.
class InflateSink {
 public:
  virtual ~InflateSink() = default;
  // Decoded bytes, in blocks of the window's size (the last one shorter).
  virtual void WriteOutput(const std::uint8_t* bytes, std::size_t count) = 0;
  // After each block.
  virtual void ShowProgress() = 0;
  // Every 65,536 decoded symbols, so the user interface stays alive.
  virtual void PumpOneMessage() = 0;
  virtual bool Cancelled() const = 0;
};

// Results of Inflate.
enum InflateResult : int {
  kInflateOk = 0,
  kInflateDataError = 1,      // invalid or incomplete code, bad stored length, data ended, cancelled
  kInflateBadBlock = 2,       // block type 3, or an over-subscribed code
  kInflateOutOfMemory = 3,
};

// One decoder for a whole run: the fixed-code tables of each variant are
// built on first use and kept until the decoder is destroyed.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Decodes to the end of the final block. window is kInflateWindowSize bytes;
  // it is the sliding window and the output buffer at once.
  int Inflate(bool deflate64, InflateSource& in, InflateSink& out, std::uint8_t* window);

 private:
  struct Tables;
  std::unique_ptr<Tables> fixed_[2];  // Deflate, Deflate64
};

}  // namespace zvx
