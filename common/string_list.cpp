/*
 * Add appends each text with a closing 0 unit to one buffer and counts it. Read returns the entry
 * at the cursor and moves the cursor past the next 0, so a full walk visits entries in the order
 * they were added.
 */
#include "common/string_list.h"

namespace zvx {

void StringList::Add(const char16_t* text) {
  if (text != nullptr) buffer_ += text;  // appends up to the first 0 unit
  buffer_.push_back(u'\0');
  ++count_;
}

const char16_t* StringList::Read() {
  if (cursor_ >= buffer_.size()) return nullptr;
  const char16_t* entry = buffer_.c_str() + cursor_;
  // The find always hits, since every entry Add writes ends in a 0 unit.
  cursor_ = buffer_.find(u'\0', cursor_) + 1;
  return entry;
}

bool StringList::Read(WideString& out) {
  const char16_t* entry = Read();
  if (entry == nullptr) {
    out.clear();
    return false;
  }
  out = entry;
  return true;
}

void StringList::Clear() {
  buffer_.clear();
  count_ = 0;
  cursor_ = 0;
}

}  // namespace zvx
