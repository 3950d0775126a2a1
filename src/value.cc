/*
 * Implements the bump-pointer arena that holds every decoded value, plus key comparisons over
 * those values. allocate carves aligned pieces from the current block and starts a new block when
 * a piece does not fit. Blocks are released only when the arena is destroyed, each by the means
 * that obtained it, chosen from its size. compareKeys orders scalar keys by a kind rank and then
 * by value, and sameKey tests whether two keys name one entry.
 */
#include "value.h"

#include <algorithm>
#include <cmath>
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

// Arena memory is released in whole blocks without running destructors, so these types must not
// need one.
static_assert(std::is_trivially_destructible_v<Value>);
static_assert(std::is_trivially_copyable_v<Value>);
static_assert(sizeof(Value) == 24);
static_assert(std::is_trivially_destructible_v<Entry>);
static_assert(std::is_trivially_destructible_v<DateTime>);

namespace {

// A small document fills only a little of the first block, which comes
// from the heap. Later blocks are huge pages where the system has them: on
// a virtual machine every fresh 4 KiB page costs a fault that can cost more
// than parsing the bytes that fill it (with 4 KiB pages the faults took a
// fifth of a 20 MB run's time).
constexpr std::size_t kBlockSize = std::size_t{2} << 20;
// The first block is not a whole multiple of kBlockSize, so it takes the heap path in
// allocateBlock.
constexpr std::size_t kFirstBlockSize = std::size_t{128} << 10;

// The size alone picks the source, so freeBlock, given the same size, picks the matching release.
// In the trim, if mmap returns 2 MiB·k + 4 KiB, aligned is 2 MiB·(k+1). The 2 MiB − 4 KiB before
// it and the last 4 KiB after aligned + size are then unmapped.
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

// Ranks follow the order documented for compareKeys, not the order of the Kind enumerators.
int kindRank(Kind k) {
  switch (k) {
    case Kind::Null:
      return 0;
    case Kind::Text:
      return 1;
    case Kind::Uint:
      return 2;
    case Kind::Int:
      return 3;
    case Kind::Float:
      return 4;
    case Kind::Bool:
      return 5;
    case Kind::Time:
      return 6;
    default:
      return 7;  // collections cannot be keys; keep them last and stable
  }
}

// Only < is used, so two NaNs compare as 0; compareKeys sorts NaN out before it calls this for
// floats.
template <class T>
int cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

Arena::~Arena() {
  for (const Block& b : blocks_)
    freeBlock(b.base, b.size);
}

// When next_ is null the pad is 0 and a new block is taken. A new block is 128 KiB only when it is
// the first and size plus align fits. Otherwise it is rounded up to a multiple of 2 MiB: 3 MiB
// with align 8 gives 4 MiB. Space left in the old block is abandoned.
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

// Only an empty arena takes over the other's bump position; a non-empty one keeps its own. The
// other is left empty, so its next allocation starts a fresh first block.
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

// An empty text takes no arena memory.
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

int compareKeys(const Value& a, const Value& b) {
  int ra = kindRank(a.kind());
  int rb = kindRank(b.kind());
  if (ra != rb)
    return ra < rb ? -1 : 1;
  switch (a.kind()) {
    case Kind::Text:
      return a.text().compare(b.text()) < 0 ? -1
                                            : (a.text() == b.text() ? 0 : 1);
    case Kind::Uint:
      return cmp(a.u(), b.u());
    case Kind::Int:
      return cmp(a.i(), b.i());
    case Kind::Float:
      if (std::isnan(a.f()) || std::isnan(b.f())) {
        // A NaN ranks below any number: for a NaN and 1.0, cmp(false, true) gives -1, and two NaNs
        // compare equal.
        return cmp(!std::isnan(a.f()), !std::isnan(b.f()));
      }
      return cmp(a.f(), b.f());
    case Kind::Bool:
      return cmp(a.b(), b.b());
    case Kind::Time:
      if (a.time().sec != b.time().sec)
        return cmp(a.time().sec, b.time().sec);
      if (a.time().nsec != b.time().nsec)
        return cmp(a.time().nsec, b.time().nsec);
      // The utc flag takes no part in the order, though sameKey compares it.
      return cmp(a.time().offset, b.time().offset);
    default:
      return 0;
  }
}

bool sameKey(const Value& a, const Value& b) {
  if (a.kind() != b.kind())
    return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Text:
      return a.text() == b.text();
    case Kind::Uint:
      return a.u() == b.u();
    case Kind::Int:
      return a.i() == b.i();
    case Kind::Float:
      return a.f() == b.f();  // false for NaN
    case Kind::Bool:
      return a.b() == b.b();
    case Kind::Time:
      return a.time().sec == b.time().sec && a.time().nsec == b.time().nsec &&
             a.time().offset == b.time().offset && a.time().utc == b.time().utc;
    default:
      // Collection keys are the same only when they are one object.
      return &a == &b;
  }
}

}  // namespace marlix
