#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace marlix {

// Every fresh page costs a page fault, and on a virtual machine a fault can
// cost more than the parse of the bytes on the page. Buffers of a quarter
// megabyte or more are therefore mapped whole, aligned to and rounded up to
// the huge page size, and offered to the kernel for huge pages: a 20 MB
// document then takes ten faults instead of five thousand. Smaller buffers
// come from the ordinary heap, so a small run maps nothing of its own.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kLargeBytes = std::size_t{256} << 10;

// A mapping of at least `bytes` (rounded up to kHugePage), aligned to
// kHugePage; null when the system refuses.
void* mapLarge(std::size_t bytes);
// Unmaps what mapLarge(bytes) returned.
void unmapLarge(void* p, std::size_t bytes);

// A standard allocator that takes buffers of kLargeBytes or more from
// mapLarge and the rest from operator new.
template <class T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T))
      throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes)
      return static_cast<T*>(::operator new(bytes));
    void* p = mapLarge(bytes);
    if (p == nullptr)
      throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) {
      ::operator delete(p);
    } else {
      unmapLarge(p, bytes);
    }
  }

  template <class U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;
using LargeString =
    std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

}  // namespace marlix
