/*
 * Stores each equal immutable value once, in an open-addressed table whose slots point into
 * values_, the pooled values in the order they were added. Every public call first runs grow(),
 * then find() returns either the slot of an equal value or the empty slot where add() records a
 * new one. Scalars match by kind and text; lists and mappings match by the identity of their
 * member pointers, so a collection is found only when its members were pooled too. Once kMaxValues
 * values are held, grow() and add() do nothing, and new values are returned without being
 * recorded.
 */
#include "compose/value_pool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "compose/map_builder.h"
#include "compose/map_key.h"

namespace marlix {

namespace {

// Compares members by pointer, not by content: two spans match only when they hold the very same
// Value pointers in the same order. The empty check keeps memcmp away from the data pointers of
// empty spans.
template <class T>
bool sameSpan(std::span<const T> a, std::span<const T> b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

}  // namespace

std::uint32_t ValuePool::hashOf(Kind kind, const void* data,
                                std::size_t bytes) const {
  const std::uint64_t h =
      hash_(std::string_view(static_cast<const char*>(data), bytes));
  // Mixing in the kind gives an empty list and an empty mapping, or a TextMap and a GenMap with
  // the same entries, different hashes; find() still checks the kind.
  return static_cast<std::uint32_t>(h >> 32) ^
         (static_cast<std::uint32_t>(kind) * 0x9e3779b9u);
}

template <class Same>
std::size_t ValuePool::find(std::uint32_t hash, Same same) const {
  const std::size_t mask = slots_.size() - 1;
  // Linear probing ends because the table is never more than half full.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = slots_[i];
    if (s == 0)
      return i;
    if (static_cast<std::uint32_t>(s >> 32) == hash &&
        same(*values_[static_cast<std::uint32_t>(s) - 1]))
      return i;
  }
}

// Grows before an insert could leave the table over half full: 64 slots hold up to 31 values, and
// the 32nd doubles them to 128. The first call allocates 64. Entries move by their stored hash, so
// nothing is hashed again, and sizes stay powers of two for the mask.
void ValuePool::grow() {
  if (full() || (values_.size() + 1) * 2 <= slots_.size())
    return;
  std::vector<std::uint64_t> old;
  old.swap(slots_);
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t s : old) {
    if (s == 0)
      continue;
    std::size_t i = (s >> 32) & mask;
    while (slots_[i] != 0)
      i = (i + 1) & mask;
    slots_[i] = s;
  }
}

// Past the cap the slot stays empty, so the caller's new value is returned but never found again.
void ValuePool::add(std::size_t slot, std::uint32_t hash, const Value* v) {
  if (full())
    return;
  values_.push_back(v);
  slots_[slot] = std::uint64_t{hash} << 32 | values_.size();
}

const Value* ValuePool::scalar(const Value& v, bool textInArena) {
  grow();
  // Equal kind and text make the same key, so the key hash serves: its top
  // 32 bits (all of it where size_t has 32).
  const auto h = static_cast<std::uint32_t>(
      hashKey(v, hash_) >> (std::numeric_limits<std::size_t>::digits - 32));
  const std::size_t slot = find(h, [&](const Value& p) {
    return p.kind() == v.kind() && p.text() == v.text();
  });
  if (slots_[slot] != 0)
    return at(slot);
  Value* copy = arena_.newValue();
  *copy = v;
  // Text outside the arena may be freed with its event, so the pooled copy must own its bytes.
  if (!textInArena)
    copy->setText(arena_.copyText(v.text()));
  add(slot, h, copy);
  return copy;
}

template <class T, class Make>
const Value* ValuePool::collectionOf(Kind kind, std::span<const T> members,
                                     Make make) {
  grow();
  const std::uint32_t h = hashOf(kind, members.data(), members.size_bytes());
  const std::size_t slot = find(h, [&](const Value& p) {
    if (p.kind() != kind)
      return false;
    if constexpr (std::is_same_v<T, Entry>)
      return sameSpan(p.entries(), members);
    else
      return sameSpan(p.items(), members);
  });
  if (slots_[slot] != 0)
    return at(slot);
  const Value* v = make();
  add(slot, h, v);
  return v;
}

const Value* ValuePool::list(std::span<const Value* const> items) {
  return collectionOf(Kind::List, items,
                      [&] { return newList(items, arena_); });
}

const Value* ValuePool::mapping(Kind kind, std::span<const Entry> entries) {
  return collectionOf(kind, entries,
                      [&] { return newMapping(kind, entries, arena_); });
}

// For a collection already built in the arena: on a miss it is pooled as it stands, not rebuilt.
const Value* ValuePool::collection(const Value* v) {
  auto self = [v] { return v; };
  return v->kind() == Kind::List ? collectionOf(Kind::List, v->items(), self)
                                 : collectionOf(v->kind(), v->entries(), self);
}

}  // namespace marlix
