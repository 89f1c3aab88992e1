// A growable array of both programs: the members of the standard vector the
// code uses, with the same meanings, except that nothing throws: growth that
// cannot be allocated ends the process through OutOfMemory.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>

#include "common/memory.h"

namespace zvx {

// Elements live in one block from AllocateMemory: the first size_ slots are constructed and the
// rest up to capacity_ are raw. Any growth moves every element into a new block, so growth
// invalidates pointers and iterators into the array.
template <typename T>
class Array {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  // No block is allocated until the first element or reserve.
  Array() noexcept = default;
  explicit Array(size_type count) { resize(count); }
  Array(size_type count, const T& value) { resize(count, value); }
  Array(std::initializer_list<T> values) { Append(values.begin(), values.size()); }
  // The iterator_category parameter keeps a pair of integers, as in Array(5, 0), from choosing
  // this constructor over (count, value).
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  Array(It first, It last) {
    // Reserving the distance first means copying the range never has to regrow.
    reserve(size_type(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  Array(const Array& other) { Append(other.data_, other.size_); }
  // The source keeps no block, so it can be reused or destroyed at no cost.
  Array(Array&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  ~Array() {
    clear();
    FreeMemory(data_);
  }
  // clear destroys the elements but keeps the block, so Append reuses it when it is already large
  // enough.
  Array& operator=(const Array& other) {
    if (this != &other) {
      clear();
      Append(other.data_, other.size_);
    }
    return *this;
  }
  Array& operator=(Array&& other) noexcept {
    // A temporary takes other's contents and is swapped in; it then frees the old contents when it
    // ends. A move onto itself leaves the array unchanged.
    Array(static_cast<Array&&>(other)).swap(*this);
    return *this;
  }
  Array& operator=(std::initializer_list<T> values) {
    clear();
    Append(values.begin(), values.size());
    return *this;
  }
  void assign(size_type count, const T& value) {
    clear();
    resize(count, value);
  }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  void assign(It first, It last) {
    clear();
    for (; first != last; ++first) emplace_back(*first);
  }

  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_type capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  // No bounds checks: i must be below size, and front and back need a non-empty array.
  T& operator[](size_type i) { return data_[i]; }
  const T& operator[](size_type i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return data_; }
  const_iterator cend() const { return data_ + size_; }

  // reserve grows to exactly count, unlike Room, which grows by half.
  void reserve(size_type count) {
    if (count > capacity_) MoveTo(count);
  }
  // With no elements, MoveTo(0) frees the block and leaves data_ null.
  void shrink_to_fit() {
    if (capacity_ > size_) MoveTo(size_);
  }
  void clear() {
    // Elements are destroyed from last to first; the capacity is kept.
    for (size_type i = size_; i > 0; --i) data_[i - 1].~T();
    size_ = 0;
  }
  void resize(size_type count) {
    Shrink(count);
    Room(count);
    // New elements are value-initialised, so an Array<int> grows with zeros.
    for (; size_ < count; ++size_) new (data_ + size_) T();
  }
  void resize(size_type count, const T& value) {
    Shrink(count);
    // If value is one of this array's own elements, growth could move it before it is copied, so a
    // local copy is made and the call repeats with it.
    if (count > size_ && &value >= data_ && &value < data_ + size_) {
      const T copy(value);
      return resize(count, copy);
    }
    Room(count);
    for (; size_ < count; ++size_) new (data_ + size_) T(value);
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(static_cast<T&&>(value)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // Built first: an argument may be an element that the growth moves.
      T made(std::forward<Args>(args)...);
      Room(size_ + 1);
      new (data_ + size_) T(static_cast<T&&>(made));
    } else {
      // With spare capacity nothing moves, so the element is built in place straight from the
      // arguments.
      new (data_ + size_) T(std::forward<Args>(args)...);
    }
    return data_[size_++];
  }
  void pop_back() { data_[--size_].~T(); }
  iterator insert(const_iterator at, T value) {
    // The position is taken as an index before emplace_back, because growth may move the block;
    // the new element is then swapped back into place, costing size - pos swaps.
    const size_type pos = size_type(at - data_);
    emplace_back(static_cast<T&&>(value));
    for (size_type i = size_ - 1; i > pos; --i) std::swap(data_[i], data_[i - 1]);
    return data_ + pos;
  }
  iterator erase(const_iterator first, const_iterator last) {
    const size_type from = size_type(first - data_), count = size_type(last - first);
    if (count != 0) {
      // Later elements are move-assigned down by count, then the moved-from tail is destroyed;
      // e.g. erasing [1,3) from 5 elements moves elements 3 and 4 into slots 1 and 2 and destroys
      // slots 3 and 4.
      for (size_type i = from; i + count < size_; ++i) data_[i] = static_cast<T&&>(data_[i + count]);
      Shrink(size_ - count);
    }
    return data_ + from;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  void swap(Array& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void Shrink(size_type count) {
    while (size_ > count) data_[--size_].~T();
  }
  // Room for count elements; half again as much as before, so that adding
  // one by one stays linear.
  void Room(size_type count) {
    // For example, capacity 10 and count 11 grows to 15, while capacity 0 grows straight to count.
    if (count <= capacity_) return;
    size_type room = capacity_ + capacity_ / 2;
    MoveTo(room > count ? room : count);
  }
  void MoveTo(size_type room) {
    // Each element is move-constructed into the new block and its old copy destroyed; room must be
    // at least size_, and room 0 leaves data_ null.
    T* moved = room != 0 ? static_cast<T*>(AllocateMemory(room, sizeof(T))) : nullptr;
    for (size_type i = 0; i < size_; ++i) {
      new (moved + i) T(static_cast<T&&>(data_[i]));
      data_[i].~T();
    }
    FreeMemory(data_);
    data_ = moved;
    capacity_ = room;
  }
  void Append(const T* values, size_type count) {
    reserve(size_ + count);
    for (size_type i = 0; i < count; ++i) new (data_ + size_ + i) T(values[i]);
    size_ += count;
  }

  T* data_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = 0;
};

template <typename T>
bool operator==(const Array<T>& a, const Array<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}
template <typename T>
bool operator!=(const Array<T>& a, const Array<T>& b) {
  return !(a == b);
}

}  // namespace zvx
