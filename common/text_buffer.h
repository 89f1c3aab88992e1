// The text type of both programs: a pointer, a length and a capacity, always
// followed by a 0 unit so that it can be handed to system calls; it may hold
// 0 units inside. Members follow the standard strings' meanings (positions,
// npos, the find family), except that nothing throws: a position past the
// end is taken as the end, and a length that cannot be allocated ends the
// process through OutOfMemory.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace zvx {

// Keeps data_ pointing either at the shared empty text (capacity_ 0) or at an owned block of
// capacity_ units plus one. The inline members keep data_[size_] at 0. A copy gets its own units;
// a move hands the block over and leaves the source on the empty text.
template <typename Unit>
class TextBuffer {
 public:
  using value_type = Unit;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Unit&;
  using const_reference = const Unit&;
  using pointer = Unit*;
  using const_pointer = const Unit*;
  using iterator = Unit*;
  using const_iterator = const Unit*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  // As a count it means "to the end"; as a search result it means "not found".
  static constexpr size_type npos = size_type(-1);

  // No allocation: data_ takes the shared empty text and capacity_ stays 0, so Release has nothing
  // to free.
  TextBuffer() noexcept : data_(EmptyText()) {}
  TextBuffer(const Unit* text) : TextBuffer() { assign(text); }
  TextBuffer(const Unit* text, size_type count) : TextBuffer() { assign(text, count); }
  TextBuffer(size_type count, Unit unit) : TextBuffer() { assign(count, unit); }
  TextBuffer(const TextBuffer& other, size_type pos, size_type count = npos) : TextBuffer() {
    assign(other, pos, count);
  }
  // Any range of units (or of values that convert to a unit).
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  TextBuffer(It first, It last) : TextBuffer() {
    assign(first, last);
  }
  // Goes through the pointer-and-count assign, so 0 units in the list are kept.
  TextBuffer(std::initializer_list<Unit> units) : TextBuffer() { assign(units.begin(), units.size()); }
  // Copies size_ units by count, not up to the first 0, so inner 0 units survive.
  TextBuffer(const TextBuffer& other) : TextBuffer() { assign(other.data_, other.size_); }
  // Takes over the block; the source goes back to the empty text with capacity_ 0, so its
  // destructor frees nothing.
  TextBuffer(TextBuffer&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = EmptyText();
    other.size_ = other.capacity_ = 0;
  }
  ~TextBuffer() { Release(); }

  TextBuffer& operator=(const TextBuffer& other) {
    if (this != &other) assign(other.data_, other.size_);
    return *this;
  }
  // The self check keeps Release from freeing the very block about to be taken over.
  TextBuffer& operator=(TextBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = EmptyText();
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  TextBuffer& operator=(const Unit* text) { return assign(text); }
  TextBuffer& operator=(Unit unit) { return assign(1, unit); }

  TextBuffer& assign(const TextBuffer& other) { return *this = other; }
  TextBuffer& assign(const TextBuffer& other, size_type pos, size_type count = npos);
  TextBuffer& assign(const Unit* text);
  TextBuffer& assign(const Unit* text, size_type count);
  TextBuffer& assign(size_type count, Unit unit);
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  TextBuffer& assign(It first, It last) {
    // clear keeps the block, so append can reuse its capacity.
    clear();
    return append(first, last);
  }

  size_type size() const { return size_; }
  size_type length() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_type capacity() const { return capacity_; }
  const Unit* data() const { return data_; }
  Unit* data() { return data_; }
  const Unit* c_str() const { return data_; }
  // No bounds check. Index size() reads the terminating 0 unit.
  Unit& operator[](size_type i) { return data_[i]; }
  const Unit& operator[](size_type i) const { return data_[i]; }
  Unit& front() { return data_[0]; }
  const Unit& front() const { return data_[0]; }
  // Needs a non-empty text, since size_ - 1 is used as the index.
  Unit& back() { return data_[size_ - 1]; }
  const Unit& back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return data_; }
  const_iterator cend() const { return data_ + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  void clear() {
    size_ = 0;
    // Writing the 0 unit is allowed even on the shared empty text, since that is its only writable
    // unit. Capacity is kept.
    data_[0] = Unit();
  }
  void reserve(size_type count);
  void resize(size_type count) { resize(count, Unit()); }
  void resize(size_type count, Unit unit);
  void shrink_to_fit();
  void swap(TextBuffer& other) noexcept;

  void push_back(Unit unit);
  // Needs a non-empty text. The removed unit is overwritten with 0, so the terminator moves down
  // with size_.
  void pop_back() { data_[--size_] = Unit(); }
  TextBuffer& append(const TextBuffer& other) { return append(other.data_, other.size_); }
  TextBuffer& append(const TextBuffer& other, size_type pos, size_type count = npos);
  TextBuffer& append(const Unit* text);
  TextBuffer& append(const Unit* text, size_type count);
  TextBuffer& append(size_type count, Unit unit);
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  TextBuffer& append(It first, It last) {
    // One reserve for the whole range, so push_back does not regrow per unit. Unit(*first)
    // converts each value, for example ints into char units.
    reserve(size_ + size_type(std::distance(first, last)));
    for (; first != last; ++first) push_back(Unit(*first));
    return *this;
  }
  TextBuffer& operator+=(const TextBuffer& other) { return append(other.data_, other.size_); }
  TextBuffer& operator+=(const Unit* text) { return append(text); }
  TextBuffer& operator+=(Unit unit) {
    push_back(unit);
    return *this;
  }

  TextBuffer& insert(size_type pos, const TextBuffer& other) { return replace(pos, 0, other.data_, other.size_); }
  TextBuffer& insert(size_type pos, const Unit* text);
  TextBuffer& insert(size_type pos, const Unit* text, size_type count) { return replace(pos, 0, text, count); }
  TextBuffer& insert(size_type pos, size_type count, Unit unit) { return replace(pos, 0, count, unit); }
  iterator insert(const_iterator at, Unit unit) {
    // The offset is taken before replace, which may reallocate and leave at dangling; the result
    // is rebuilt from the new data_.
    const size_type pos = size_type(at - data_);
    replace(pos, 0, 1, unit);
    return data_ + pos;
  }
  // Erasing is replacing count units with zero units. npos, or a count past the end, removes
  // through the end.
  TextBuffer& erase(size_type pos = 0, size_type count = npos) { return replace(pos, count, data_, 0); }
  iterator erase(const_iterator at) {
    const size_type pos = size_type(at - data_);
    replace(pos, 1, data_, 0);
    return data_ + pos;
  }
  iterator erase(const_iterator first, const_iterator last) {
    const size_type pos = size_type(first - data_);
    // For example, first at 2 and last at 5 give pos 2 and count 3.
    replace(pos, size_type(last - first), data_, 0);
    return data_ + pos;
  }
  TextBuffer& replace(size_type pos, size_type count, const TextBuffer& other) {
    return replace(pos, count, other.data_, other.size_);
  }
  TextBuffer& replace(size_type pos, size_type count, const Unit* text);
  // text may point into this text.
  TextBuffer& replace(size_type pos, size_type count, const Unit* text, size_type text_count);
  TextBuffer& replace(size_type pos, size_type count, size_type fill_count, Unit unit);

  // Builds a fresh buffer through the (other, pos, count) constructor. A pos past the end gives an
  // empty result.
  TextBuffer substr(size_type pos = 0, size_type count = npos) const { return TextBuffer(*this, pos, count); }

  // Passes what.size_ as the count, so 0 units inside the searched text still have to match.
  size_type find(const TextBuffer& what, size_type pos = 0) const { return find(what.data_, pos, what.size_); }
  size_type find(const Unit* what, size_type pos = 0) const;
  size_type find(const Unit* what, size_type pos, size_type count) const;
  size_type find(Unit unit, size_type pos = 0) const;
  size_type rfind(const TextBuffer& what, size_type pos = npos) const { return rfind(what.data_, pos, what.size_); }
  size_type rfind(const Unit* what, size_type pos = npos) const;
  size_type rfind(const Unit* what, size_type pos, size_type count) const;
  size_type rfind(Unit unit, size_type pos = npos) const;
  size_type find_first_of(const TextBuffer& set, size_type pos = 0) const { return FindOf(set.data_, set.size_, pos, true); }
  size_type find_first_of(const Unit* set, size_type pos = 0) const;
  size_type find_first_of(Unit unit, size_type pos = 0) const { return find(unit, pos); }
  size_type find_first_not_of(const TextBuffer& set, size_type pos = 0) const {
    return FindOf(set.data_, set.size_, pos, false);
  }
  size_type find_first_not_of(const Unit* set, size_type pos = 0) const;
  // The single unit is passed as a one-unit set by the address of the parameter.
  size_type find_first_not_of(Unit unit, size_type pos = 0) const { return FindOf(&unit, 1, pos, false); }
  size_type find_last_of(const TextBuffer& set, size_type pos = npos) const {
    return FindLastOf(set.data_, set.size_, pos, true);
  }
  size_type find_last_of(const Unit* set, size_type pos = npos) const;
  // For one unit, "last of" is the same as rfind.
  size_type find_last_of(Unit unit, size_type pos = npos) const { return rfind(unit, pos); }
  size_type find_last_not_of(const TextBuffer& set, size_type pos = npos) const {
    return FindLastOf(set.data_, set.size_, pos, false);
  }
  size_type find_last_not_of(const Unit* set, size_type pos = npos) const;
  size_type find_last_not_of(Unit unit, size_type pos = npos) const { return FindLastOf(&unit, 1, pos, false); }

  // Unit by unit, as unsigned values; a shorter text that is a prefix is less.
  int compare(const TextBuffer& other) const { return Compare(data_, size_, other.data_, other.size_); }
  int compare(const Unit* text) const;
  int compare(size_type pos, size_type count, const TextBuffer& other) const;
  int compare(size_type pos, size_type count, const Unit* text) const;

  // Unit-by-unit comparison of two counted ranges. operator== uses it only after the sizes have
  // matched.
  static int Compare(const Unit* a, size_type a_size, const Unit* b, size_type b_size);

 private:
  // The text of every empty buffer that has never held anything; only its 0
  // unit is ever written.
  static Unit* EmptyText();
  // Frees the owned block unless capacity_ is 0, in which case data_ is the shared empty text.
  void Release();
  // Room for count units and the 0 behind them; the text is kept.
  void Grow(size_type count);
  // in_set true finds the first unit at or after pos that is in set; false finds the first that is
  // not. Both find_first_of and find_first_not_of use it.
  size_type FindOf(const Unit* set, size_type set_size, size_type pos, bool in_set) const;
  // The backward counterpart of FindOf, searching down from pos for the last unit that is, or is
  // not, in set.
  size_type FindLastOf(const Unit* set, size_type set_size, size_type pos, bool in_set) const;

  // Never null: the shared empty text or an owned block.
  Unit* data_;
  size_type size_ = 0;
  size_type capacity_ = 0;  // 0: data_ is EmptyText()
};

template <typename Unit>
inline bool operator==(const TextBuffer<Unit>& a, const TextBuffer<Unit>& b) {
  // The size check settles most mismatches before any unit is compared.
  return a.size() == b.size() && TextBuffer<Unit>::Compare(a.data(), a.size(), b.data(), b.size()) == 0;
}
template <typename Unit>
inline bool operator==(const TextBuffer<Unit>& a, const Unit* b) {
  // Compares against a 0-terminated text through compare(const Unit*).
  return a.compare(b) == 0;
}
template <typename Unit>
inline bool operator==(const Unit* a, const TextBuffer<Unit>& b) {
  return b.compare(a) == 0;
}
template <typename Unit>
inline bool operator!=(const TextBuffer<Unit>& a, const TextBuffer<Unit>& b) {
  return !(a == b);
}
template <typename Unit>
inline bool operator!=(const TextBuffer<Unit>& a, const Unit* b) {
  return !(a == b);
}
template <typename Unit>
inline bool operator!=(const Unit* a, const TextBuffer<Unit>& b) {
  return !(b == a);
}
template <typename Unit>
inline bool operator<(const TextBuffer<Unit>& a, const TextBuffer<Unit>& b) {
  return a.compare(b) < 0;
}
template <typename Unit>
inline bool operator>(const TextBuffer<Unit>& a, const TextBuffer<Unit>& b) {
  return a.compare(b) > 0;
}
template <typename Unit>
inline bool operator<=(const TextBuffer<Unit>& a, const TextBuffer<Unit>& b) {
  return a.compare(b) <= 0;
}
template <typename Unit>
inline bool operator>=(const TextBuffer<Unit>& a, const TextBuffer<Unit>& b) {
  return a.compare(b) >= 0;
}

template <typename Unit>
inline TextBuffer<Unit> operator+(const TextBuffer<Unit>& a, const TextBuffer<Unit>& b) {
  TextBuffer<Unit> result;
  // One reserve for both parts, so the two appends allocate at most once.
  result.reserve(a.size() + b.size());
  result.append(a).append(b);
  return result;
}
template <typename Unit>
inline TextBuffer<Unit> operator+(TextBuffer<Unit>&& a, const TextBuffer<Unit>& b) {
  // The rvalue overloads append into a and move it out, reusing its block instead of copying. The
  // static_cast does what std::move does, without needing <utility>.
  a.append(b);
  return static_cast<TextBuffer<Unit>&&>(a);
}
template <typename Unit>
inline TextBuffer<Unit> operator+(const TextBuffer<Unit>& a, const Unit* b) {
  TextBuffer<Unit> result(a);
  result.append(b);
  return result;
}
template <typename Unit>
inline TextBuffer<Unit> operator+(TextBuffer<Unit>&& a, const Unit* b) {
  a.append(b);
  return static_cast<TextBuffer<Unit>&&>(a);
}
template <typename Unit>
inline TextBuffer<Unit> operator+(const Unit* a, const TextBuffer<Unit>& b) {
  TextBuffer<Unit> result(a);
  result.append(b);
  return result;
}
template <typename Unit>
inline TextBuffer<Unit> operator+(const TextBuffer<Unit>& a, Unit b) {
  TextBuffer<Unit> result(a);
  result.push_back(b);
  return result;
}
template <typename Unit>
inline TextBuffer<Unit> operator+(TextBuffer<Unit>&& a, Unit b) {
  a.push_back(b);
  return static_cast<TextBuffer<Unit>&&>(a);
}
template <typename Unit>
inline TextBuffer<Unit> operator+(Unit a, const TextBuffer<Unit>& b) {
  // Starts from a one-unit text, then appends b.
  TextBuffer<Unit> result(1, a);
  result.append(b);
  return result;
}

template <typename Unit>
inline void swap(TextBuffer<Unit>& a, TextBuffer<Unit>& b) noexcept {
  // A free swap found by argument lookup, so `using std::swap; swap(a, b);` uses the member swap.
  a.swap(b);
}

// One copy of every member, in text_buffer.cpp.
extern template class TextBuffer<char>;
extern template class TextBuffer<char16_t>;

}  // namespace zvx
