#include "value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace marlix {

static_assert(std::is_trivially_destructible_v<Value>);
static_assert(std::is_trivially_copyable_v<Value>);
static_assert(sizeof(Value) <= 48);
static_assert(std::is_trivially_destructible_v<Entry>);

namespace {

// A small document fills only a little of the first block; later blocks
// are large, so a large dictionary takes few of them.
constexpr std::size_t kBlockSize = std::size_t{2} << 20;
constexpr std::size_t kFirstBlockSize = std::size_t{128} << 10;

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

template <class T>
int cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

Arena::~Arena() {
  for (const Block& b : blocks_)
    delete[] b.base;
}

void* Arena::allocate(std::size_t size, std::size_t align) {
  std::size_t pad =
      (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (next_ == nullptr || pad + size > left_) {
    std::size_t block = kFirstBlockSize;
    if (!blocks_.empty() || size + align > kFirstBlockSize)
      block = (size + align + kBlockSize - 1) / kBlockSize * kBlockSize;
    std::byte* base = new std::byte[block];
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

int compareKeys(const Value& a, const Value& b) {
  int ra = kindRank(a.kind);
  int rb = kindRank(b.kind);
  if (ra != rb)
    return ra < rb ? -1 : 1;
  switch (a.kind) {
    case Kind::Text:
      return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
    case Kind::Uint:
      return cmp(a.u, b.u);
    case Kind::Int:
      return cmp(a.i, b.i);
    case Kind::Float:
      if (std::isnan(a.f) || std::isnan(b.f)) {
        return cmp(!std::isnan(a.f), !std::isnan(b.f));
      }
      return cmp(a.f, b.f);
    case Kind::Bool:
      return cmp(a.b, b.b);
    case Kind::Time:
      if (a.time.sec != b.time.sec)
        return cmp(a.time.sec, b.time.sec);
      if (a.time.nsec != b.time.nsec)
        return cmp(a.time.nsec, b.time.nsec);
      return cmp(a.time.offset, b.time.offset);
    default:
      return 0;
  }
}

bool sameKey(const Value& a, const Value& b) {
  if (a.kind != b.kind)
    return false;
  switch (a.kind) {
    case Kind::Null:
      return true;
    case Kind::Text:
      return a.text == b.text;
    case Kind::Uint:
      return a.u == b.u;
    case Kind::Int:
      return a.i == b.i;
    case Kind::Float:
      return a.f == b.f;  // false for NaN
    case Kind::Bool:
      return a.b == b.b;
    case Kind::Time:
      return a.time.sec == b.time.sec && a.time.nsec == b.time.nsec &&
             a.time.offset == b.time.offset && a.time.utc == b.time.utc;
    default:
      return &a == &b;
  }
}

}  // namespace marlix
