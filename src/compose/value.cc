#include "compose/value.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
#include <sys/mman.h>
#define MARLIX_HUGE_BLOCKS 1
#else
#define MARLIX_HUGE_BLOCKS 0
#endif

namespace marlix {

static_assert(std::is_trivially_destructible_v<Value>);
static_assert(std::is_trivially_copyable_v<Value>);
static_assert(sizeof(Value) == 24);
static_assert(std::is_trivially_destructible_v<Entry>);
static_assert(std::is_trivially_destructible_v<DateTime>);

namespace {

// A small document fills only a little of the first block, which comes
// from the heap. Later blocks are huge pages where the system has them: on
// a virtual machine every fresh 4 KiB page costs a fault that can cost more
// than parsing the bytes that fill it. With the fast event source, 4 KiB
// pages instead cost 3 to 4% more CPU time on a 20 MB -check and 2.4% on a
// 2 MB one (medians of 20 to 40 paired runs).
constexpr std::size_t kBlockSize = std::size_t{2} << 20;
constexpr std::size_t kFirstBlockSize = std::size_t{128} << 10;

std::byte* allocateBlock(std::size_t size) {
#if MARLIX_HUGE_BLOCKS
  if (size % kBlockSize == 0) {
    // One block more than needed, trimmed to an aligned run.
    void* raw = mmap(nullptr, size + kBlockSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
      throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned =
        (start + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (aligned > start)
      munmap(raw, aligned - start);
    const std::uintptr_t end = start + size + kBlockSize;
    if (end > aligned + size)
      munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    void* base = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(base, size, MADV_HUGEPAGE);
#endif
    return static_cast<std::byte*>(base);
  }
#endif
  return new std::byte[size];
}

void freeBlock(std::byte* base, [[maybe_unused]] std::size_t size) {
#if MARLIX_HUGE_BLOCKS
  if (size % kBlockSize == 0) {
    munmap(base, size);
    return;
  }
#endif
  delete[] base;
}

}  // namespace

Arena::~Arena() {
  for (const Block& b : blocks_)
    freeBlock(b.base, b.size);
}

void* Arena::allocate(std::size_t size, std::size_t align) {
  std::size_t pad =
      (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (next_ == nullptr || pad + size > left_) {
    std::size_t block = kFirstBlockSize;
    if (!blocks_.empty() || size + align > kFirstBlockSize)
      block = (size + align + kBlockSize - 1) / kBlockSize * kBlockSize;
    std::byte* base = allocateBlock(block);
    blocks_.push_back(Block{base, block});
    next_ = base;
    left_ = block;
    pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  }
  std::byte* p = next_ + pad;
  next_ = p + size;
  left_ -= pad + size;
  return p;
}

void Arena::adopt(Arena& other) {
  if (blocks_.empty()) {
    // Allocation goes on in the other's last block.
    next_ = other.next_;
    left_ = other.left_;
  }
  blocks_.insert(blocks_.end(), other.blocks_.begin(), other.blocks_.end());
  other.blocks_.clear();
  other.next_ = nullptr;
  other.left_ = 0;
}

Value* Arena::newValue() {
  return new (allocate(sizeof(Value), alignof(Value))) Value();
}

std::string_view Arena::copyText(std::string_view text) {
  if (text.empty())
    return {};
  char* p = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

std::span<const Value*> Arena::newItems(std::size_t n) {
  if (n == 0)
    return {};
  auto* p = static_cast<const Value**>(
      allocate(n * sizeof(const Value*), alignof(const Value*)));
  std::fill_n(p, n, nullptr);
  return {p, n};
}

std::span<Entry> Arena::newEntries(std::size_t n) {
  if (n == 0)
    return {};
  auto* p = static_cast<Entry*>(allocate(n * sizeof(Entry), alignof(Entry)));
  std::fill_n(p, n, Entry{nullptr, nullptr});
  return {p, n};
}

const DateTime* Arena::newTime(const DateTime& t) {
  return new (allocate(sizeof(DateTime), alignof(DateTime))) DateTime(t);
}

}  // namespace marlix
