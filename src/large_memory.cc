/*
 * Takes large buffers straight from the kernel, aligned to kHugePage and offered for huge pages.
 * unmapLarge must get the same byte count given to mapLarge, because both round it up the same
 * way.
 */
#include "large_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace marlix {

namespace {

std::size_t roundUp(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* mapLarge(std::size_t bytes) {
  // The bound keeps the rounded size plus the spare huge page from wrapping around.
  if (bytes == 0 || bytes > static_cast<std::size_t>(-1) - 2 * kHugePage)
    return nullptr;
  const std::size_t size = roundUp(bytes);
  // Map one huge page more than needed and trim the ends to alignment.
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED)
    return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // With 2 MiB pages, a 6 MiB map of a 4 MiB request at 0x3FF000 keeps 0x400000 to 0x800000 and
  // returns the 4 KiB head and the rest of the tail.
  const std::uintptr_t aligned = roundUp(start);
  if (aligned > start)
    munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size)
    munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* base = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(base, size, MADV_HUGEPAGE);
#endif
  return base;
}

void unmapLarge(void* p, std::size_t bytes) {
  if (p != nullptr)
    munmap(p, roundUp(bytes));
}

}  // namespace marlix
