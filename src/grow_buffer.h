#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace marlix {

// Raw memory for a table that grows by doubling. Where the system can move
// pages (Linux's mremap), a large buffer grows without a copy: the pages it
// holds stay as they are and only the new part is fresh, where a vector
// would touch a whole new array and drop the old one. Small buffers live on
// the heap. Fails with std::bad_alloc, as an allocation does.
class GrowBuffer {
 public:
  GrowBuffer() = default;
  GrowBuffer(GrowBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        mapped_(std::exchange(other.mapped_, false)) {}
  GrowBuffer& operator=(GrowBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
  }
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  ~GrowBuffer() { release(); }

  void* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Makes the buffer `bytes` long (never shorter than now); its first
  // `keep` bytes are kept, the rest is unspecified.
  void grow(std::size_t bytes, std::size_t keep);
  // Gives the memory back; the buffer is empty.
  void release();

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;  // the pages are a mapping of their own
};

// A GrowBuffer of trivially copyable elements with a size: the parts of a
// std::vector that the tables need. Capacity doubles.
template <class T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  T* data() { return static_cast<T*>(buf_.data()); }
  const T* data() const { return static_cast<const T*>(buf_.data()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return buf_.size() / sizeof(T); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

  void push_back(const T& v) {
    if (size_ == capacity())
      reserve(size_ == 0 ? kFirst : 2 * size_);
    data()[size_++] = v;
  }
  void append(const T* items, std::size_t n) {
    if (n == 0)
      return;
    if (n > capacity() - size_)
      growFor(n);
    std::memcpy(data() + size_, items, n * sizeof(T));
    size_ += n;
  }
  // Room for n elements, keeping the current ones.
  void reserve(std::size_t n) {
    if (n > capacity()) {
      if (n > static_cast<std::size_t>(-1) / sizeof(T))
        throw std::bad_alloc();
      buf_.grow(n * sizeof(T), size_ * sizeof(T));
    }
  }
  // Drops elements past n (n <= size()).
  void shrinkTo(std::size_t n) { size_ = n; }
  // n zero elements in place of the current ones.
  void assignZeros(std::size_t n) {
    if (n > capacity()) {
      size_ = 0;
      reserve(n);
    }
    std::memset(buf_.data(), 0, n * sizeof(T));
    size_ = n;
  }
  // Empty, with the memory given back.
  void release() {
    buf_.release();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kFirst = 64;
  // Out of line: the callers' common path stays small.
  [[gnu::noinline]] void growFor(std::size_t n) {
    reserve(std::max(size_ + n, 2 * size_));
  }
  GrowBuffer buf_;
  std::size_t size_ = 0;
};

}  // namespace marlix
