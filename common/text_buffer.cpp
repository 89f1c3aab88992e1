/*
 * Implements TextBuffer, a growable text of char or char16_t units whose data_ always holds a 0
 * unit at index size_, so it can be read as a terminated string. A capacity_ of 0 marks a buffer
 * without its own block, such as one pointing at the shared static empty text. Otherwise data_
 * holds capacity_ + 1 units from AllocateMemory. assign, append and insert all funnel into the two
 * replace overloads, which clamp positions, grow when needed and rewrite the terminator. Searches
 * scan unit by unit or with memcmp and answer npos when nothing matches.
 */
#include "common/text_buffer.h"

#include <cstring>
#include <type_traits>

#include "common/memory.h"

namespace zvx {
namespace {

template <typename Unit>
std::size_t UnitCount(const Unit* text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (text[n] != Unit()) ++n;
  }
  return n;
}

template <typename Unit>
bool InSet(Unit unit, const Unit* set, std::size_t set_size) {
  for (std::size_t i = 0; i < set_size; ++i) {
    if (set[i] == unit) return true;
  }
  return false;
}

}  // namespace

template <typename Unit>
Unit* TextBuffer<Unit>::EmptyText() {
  // Zero-initialised, so it reads as an empty text. Empty buffers of one unit type can share it,
  // which is why Release never frees a block when capacity_ is 0.
  static Unit empty[1];
  return empty;
}

template <typename Unit>
void TextBuffer<Unit>::Release() {
  // Only a buffer with its own block frees it.
  if (capacity_ != 0) FreeMemory(data_);
}

template <typename Unit>
void TextBuffer<Unit>::Grow(size_type count) {
  if (count <= capacity_) return;
  // Half again as much, so that appending unit by unit stays linear.
  size_type room = capacity_ + capacity_ / 2;
  if (room < count) room = count;
  // Example: growing from capacity 20 asks for 30, and a first growth from 0 gets at least 15.
  if (room < 15) room = 15;
  // If room + 1 wrapped to 0, the block asked for would be far too small, so this counts as out of
  // memory.
  if (room + 1 < room) OutOfMemory();
  // One unit more than room, for the terminator.
  Unit* grown = static_cast<Unit*>(AllocateMemory(room + 1, sizeof(Unit)));
  // size_ + 1 copies the terminator as well, which is valid even when data_ is the static empty
  // text.
  std::memcpy(grown, data_, (size_ + 1) * sizeof(Unit));
  Release();
  data_ = grown;
  capacity_ = room;
}

template <typename Unit>
void TextBuffer<Unit>::reserve(size_type count) {
  Grow(count);
}

template <typename Unit>
void TextBuffer<Unit>::shrink_to_fit() {
  if (capacity_ == 0 || capacity_ == size_) return;
  // An empty text goes back to the shared empty text rather than keeping a 1-unit block.
  if (size_ == 0) {
    Release();
    data_ = EmptyText();
    capacity_ = 0;
    return;
  }
  Unit* fitted = static_cast<Unit*>(AllocateMemory(size_ + 1, sizeof(Unit)));
  std::memcpy(fitted, data_, (size_ + 1) * sizeof(Unit));
  Release();
  data_ = fitted;
  capacity_ = size_;
}

template <typename Unit>
void TextBuffer<Unit>::swap(TextBuffer& other) noexcept {
  // Block, size and capacity move together, so each block keeps exactly one owner; replace relies
  // on this to hand its old block to a temporary.
  Unit* d = data_;
  data_ = other.data_;
  other.data_ = d;
  size_type s = size_;
  size_ = other.size_;
  other.size_ = s;
  s = capacity_;
  capacity_ = other.capacity_;
  other.capacity_ = s;
}

template <typename Unit>
void TextBuffer<Unit>::resize(size_type count, Unit unit) {
  if (count > size_) {
    Grow(count);
    for (size_type i = size_; i < count; ++i) data_[i] = unit;
  }
  size_ = count;
  // The terminator is rewritten on shrinking too: resize(2) on "abcd" writes 0 at index 2, leaving
  // "ab".
  data_[size_] = Unit();
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::assign(const TextBuffer& other, size_type pos, size_type count) {
  // pos and count are clamped into other, so an oversized count means "up to the end".
  if (pos > other.size_) pos = other.size_;
  if (count > other.size_ - pos) count = other.size_ - pos;
  // On itself, the kept range is cut out in place by two removals, tail first so that pos stays
  // valid: "abcdef" with pos 1 and count 3 becomes "abcd", then "bcd".
  if (this == &other) {
    replace(pos + count, npos, data_, 0);
    return replace(0, pos, data_, 0);
  }
  return assign(other.data_ + pos, count);
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::assign(const Unit* text) {
  return assign(text, UnitCount(text));
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::assign(const Unit* text, size_type count) {
  return replace(0, npos, text, count);
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::assign(size_type count, Unit unit) {
  clear();
  return append(count, unit);
}

template <typename Unit>
void TextBuffer<Unit>::push_back(Unit unit) {
  // Grows only when full, and Grow then adds about half the capacity, so repeated pushes rarely
  // copy.
  if (size_ == capacity_) Grow(size_ + 1);
  data_[size_++] = unit;
  data_[size_] = Unit();
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::append(const TextBuffer& other, size_type pos, size_type count) {
  if (pos > other.size_) pos = other.size_;
  if (count > other.size_ - pos) count = other.size_ - pos;
  return append(other.data_ + pos, count);
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::append(const Unit* text) {
  return append(text, UnitCount(text));
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::append(const Unit* text, size_type count) {
  return replace(size_, 0, text, count);
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::append(size_type count, Unit unit) {
  return replace(size_, 0, count, unit);
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::insert(size_type pos, const Unit* text) {
  return replace(pos, 0, text, UnitCount(text));
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::replace(size_type pos, size_type count, const Unit* text) {
  return replace(pos, count, text, UnitCount(text));
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::replace(size_type pos, size_type count, const Unit* text,
                                            size_type text_count) {
  if (pos > size_) pos = size_;
  if (count > size_ - pos) count = size_ - pos;
  const size_type kept = size_ - count;
  // Keeps the new size under a quarter of size_type's range, so new_size + 1 and the byte counts
  // cannot wrap; beyond that it calls OutOfMemory.
  if (text_count > size_type(-1) / 4 - kept) OutOfMemory();
  const size_type new_size = kept + text_count;
  // A source inside this buffer, such as s.append(s.c_str()), is built in a new block even when
  // there is room, since an in-place shift could overwrite it first.
  const bool inside = text_count != 0 && text >= data_ && text <= data_ + size_;
  if (new_size > capacity_ || inside) {
    // Built in a new block: the source may lie in the old one.
    TextBuffer built;
    // At least the old capacity is kept, so a rebuild forced only by an inside source does not
    // shrink the block.
    built.Grow(new_size > capacity_ ? new_size : capacity_);
    std::memcpy(built.data_, data_, pos * sizeof(Unit));
    if (text_count != 0) std::memcpy(built.data_ + pos, text, text_count * sizeof(Unit));
    std::memcpy(built.data_ + pos + text_count, data_ + pos + count, (size_ - pos - count) * sizeof(Unit));
    built.size_ = new_size;
    built.data_[new_size] = Unit();
    // The swap hands the old block to built, leaving this buffer with the new one.
    swap(built);
    return *this;
  }
  // The tail is moved before the text is copied in, and memmove handles the overlap. Example:
  // "abcdef" with replace(1, 2, "XYZ", 3) moves "def" from index 3 to 4, then writes XYZ at 1,
  // giving "aXYZdef".
  std::memmove(data_ + pos + text_count, data_ + pos + count, (size_ - pos - count) * sizeof(Unit));
  if (text_count != 0) std::memcpy(data_ + pos, text, text_count * sizeof(Unit));
  size_ = new_size;
  data_[size_] = Unit();
  return *this;
}

template <typename Unit>
TextBuffer<Unit>& TextBuffer<Unit>::replace(size_type pos, size_type count, size_type fill_count, Unit unit) {
  if (pos > size_) pos = size_;
  if (count > size_ - pos) count = size_ - pos;
  if (fill_count > size_type(-1) / 4 - (size_ - count)) OutOfMemory();
  const size_type new_size = size_ - count + fill_count;
  // There is no source pointer here, so growing first is fine: Grow copies the old text before the
  // shift.
  Grow(new_size);
  std::memmove(data_ + pos + fill_count, data_ + pos + count, (size_ - pos - count) * sizeof(Unit));
  for (size_type i = 0; i < fill_count; ++i) data_[pos + i] = unit;
  size_ = new_size;
  data_[size_] = Unit();
  return *this;
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::find(const Unit* what, size_type pos) const {
  return find(what, pos, UnitCount(what));
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::find(const Unit* what, size_type pos, size_type count) const {
  // A count of 0 matches at pos itself when pos <= size_; a pattern longer than the rest of the
  // text gives npos.
  if (pos > size_ || count > size_ - pos) return npos;
  // "abcabc".find("bc", 2) tests positions 2, 3 and 4 and answers 4.
  for (size_type i = pos; i + count <= size_; ++i) {
    if (count == 0 || std::memcmp(data_ + i, what, count * sizeof(Unit)) == 0) return i;
  }
  return npos;
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::find(Unit unit, size_type pos) const {
  // A pos at or past size_ gives npos, since the loop never runs.
  for (size_type i = pos; i < size_; ++i) {
    if (data_[i] == unit) return i;
  }
  return npos;
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::rfind(const Unit* what, size_type pos) const {
  return rfind(what, pos, UnitCount(what));
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::rfind(const Unit* what, size_type pos, size_type count) const {
  if (count > size_) return npos;
  size_type i = size_ - count;
  // The search starts at the last position where count units still fit, or at pos if that is
  // earlier, and walks back to 0: "abcabc".rfind("bc") starts at 4 and answers 4.
  if (pos < i) i = pos;
  for (;; --i) {
    if (count == 0 || std::memcmp(data_ + i, what, count * sizeof(Unit)) == 0) return i;
    // Testing after the compare lets i reach 0 without wrapping below it.
    if (i == 0) return npos;
  }
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::rfind(Unit unit, size_type pos) const {
  if (size_ == 0) return npos;
  // A pos past the end, npos included, starts at the last unit.
  size_type i = pos < size_ ? pos : size_ - 1;
  for (;; --i) {
    if (data_[i] == unit) return i;
    if (i == 0) return npos;
  }
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::FindOf(const Unit* set, size_type set_size, size_type pos,
                                                              bool in_set) const {
  for (size_type i = pos; i < size_; ++i) {
    // in_set chooses between the _of and _not_of searches. With an empty set nothing is in it, so
    // _of gives npos and _not_of gives pos when pos < size_.
    if (InSet(data_[i], set, set_size) == in_set) return i;
  }
  return npos;
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::FindLastOf(const Unit* set, size_type set_size, size_type pos,
                                                                  bool in_set) const {
  if (size_ == 0) return npos;
  // As in rfind(unit), pos is clamped to the last unit.
  size_type i = pos < size_ ? pos : size_ - 1;
  for (;; --i) {
    if (InSet(data_[i], set, set_size) == in_set) return i;
    if (i == 0) return npos;
  }
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::find_first_of(const Unit* set, size_type pos) const {
  return FindOf(set, UnitCount(set), pos, true);
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::find_first_not_of(const Unit* set, size_type pos) const {
  return FindOf(set, UnitCount(set), pos, false);
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::find_last_of(const Unit* set, size_type pos) const {
  return FindLastOf(set, UnitCount(set), pos, true);
}

template <typename Unit>
typename TextBuffer<Unit>::size_type TextBuffer<Unit>::find_last_not_of(const Unit* set, size_type pos) const {
  return FindLastOf(set, UnitCount(set), pos, false);
}

template <typename Unit>
int TextBuffer<Unit>::Compare(const Unit* a, size_type a_size, const Unit* b, size_type b_size) {
  const size_type n = a_size < b_size ? a_size : b_size;
  for (size_type i = 0; i < n; ++i) {
    using Value = typename std::make_unsigned<Unit>::type;
    // Units compare as unsigned, so a char byte 0xE9 sorts after 'a' (0x61) even where char is
    // signed.
    if (a[i] != b[i]) return Value(a[i]) < Value(b[i]) ? -1 : 1;
  }
  // When the shorter length matches, the shorter text sorts first: "ab" comes before "abc".
  return a_size < b_size ? -1 : (a_size > b_size ? 1 : 0);
}

template <typename Unit>
int TextBuffer<Unit>::compare(const Unit* text) const {
  return Compare(data_, size_, text, UnitCount(text));
}

template <typename Unit>
int TextBuffer<Unit>::compare(size_type pos, size_type count, const TextBuffer& other) const {
  if (pos > size_) pos = size_;
  // The compared part of this text is clamped like a substring: compare(4, 10, x) on "abcdef"
  // compares "ef".
  if (count > size_ - pos) count = size_ - pos;
  return Compare(data_ + pos, count, other.data_, other.size_);
}

template <typename Unit>
int TextBuffer<Unit>::compare(size_type pos, size_type count, const Unit* text) const {
  if (pos > size_) pos = size_;
  if (count > size_ - pos) count = size_ - pos;
  return Compare(data_ + pos, count, text, UnitCount(text));
}

// The member definitions live only in this file, so these two explicit instantiations are what
// other files link against.
template class TextBuffer<char>;
template class TextBuffer<char16_t>;

}  // namespace zvx
