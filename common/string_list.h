// An ordered list of texts kept in one buffer of consecutive 0-terminated
// strings, with a read cursor.
#pragma once

#include <cstddef>

#include "common/types.h"

namespace zvx {

class StringList {
 public:
  // Adds the text up to its first 0 unit; a null text adds an empty one.
  void Add(const char16_t* text);
  void Add(const WideString& text) { Add(text.c_str()); }
  // The entry at the cursor, moving the cursor past it; null at the end.
  const char16_t* Read();
  bool Read(WideString& out);
  void Rewind() { cursor_ = 0; }
  void Clear();
  std::size_t Count() const { return count_; }

 private:
  WideString buffer_;
  std::size_t count_ = 0;
  std::size_t cursor_ = 0;
};

}  // namespace zvx
