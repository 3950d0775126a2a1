#include "grow_buffer.h"

#include <cstdlib>

#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
#include <sys/mman.h>
#define MARLIX_MOVE_PAGES 1
#else
#define MARLIX_MOVE_PAGES 0
#endif

namespace marlix {

namespace {

// Buffers from this size on are mappings of their own, grown by moving
// their pages; below it the heap serves them with less waste.
[[maybe_unused]] constexpr std::size_t kMapBytes = std::size_t{128} << 10;

}  // namespace

void GrowBuffer::grow(std::size_t bytes, std::size_t keep) {
  if (bytes <= size_)
    return;
  if (keep > size_)
    keep = size_;
#if MARLIX_MOVE_PAGES
  if (mapped_) {
    void* moved = mremap(data_, size_, bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
      throw std::bad_alloc();
    data_ = moved;
    size_ = bytes;
    return;
  }
  if (bytes >= kMapBytes) {
    void* fresh = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED)
      throw std::bad_alloc();
    if (keep > 0)
      std::memcpy(fresh, data_, keep);
    std::free(data_);
    data_ = fresh;
    size_ = bytes;
    mapped_ = true;
    return;
  }
#endif
  void* next = nullptr;
  if (keep == 0) {
    // Nothing to carry over: no copy for realloc to make.
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    next = std::malloc(bytes);
  } else {
    next = std::realloc(data_, bytes);
  }
  if (next == nullptr)
    throw std::bad_alloc();
  data_ = next;
  size_ = bytes;
}

void GrowBuffer::release() {
#if MARLIX_MOVE_PAGES
  if (mapped_) {
    munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    return;
  }
#endif
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace marlix
