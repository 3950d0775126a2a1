#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compose/text_hash.h"
#include "compose/value.h"

namespace marlix {

// Kept values stored once each. A value never changes once built, so nodes
// that are equal can share one: the anchored parts of a large document
// repeat the same scalars ("type", "string") and the same small mappings
// many times over, and each copy would otherwise stay in memory to the end.
//
// Scalars are equal when their kind and text are (a scalar's other fields
// follow from those two), and hash as mapping keys do (map_key.h); lists and
// mappings when their items or entries are the same values, in the same order.
// So a collection is found only when its members were pooled too.
//
// The pool holds at most kMaxValues values. A document's repeated words show
// up early and stay found; past the cap a value not found is kept on its own,
// so a document of millions of different anchored scalars pays for the
// lookups but not for a table as large as itself.
class ValuePool {
 public:
  static constexpr std::size_t kMaxValues = std::size_t{1} << 16;

  ValuePool(const TextHash& hash, Arena& arena) : hash_(hash), arena_(arena) {}

  // The pooled scalar equal to `v`, else a copy of it added to the pool. Its
  // text is copied into the arena unless `textInArena` says it lives there.
  const Value* scalar(const Value& v, bool textInArena);
  // The pooled list with these items, else a new one.
  const Value* list(std::span<const Value* const> items);
  // The pooled mapping of this kind with these entries, else a new one.
  const Value* mapping(Kind kind, std::span<const Entry> entries);
  // The pooled value equal to a collection built elsewhere, else `v` itself,
  // now pooled.
  const Value* collection(const Value* v);

  std::size_t size() const { return values_.size(); }

 private:
  template <class Same>
  std::size_t find(std::uint32_t hash, Same same) const;
  // The pooled collection of this kind with these members, else the one
  // `make` builds, now pooled.
  template <class T, class Make>
  const Value* collectionOf(Kind kind, std::span<const T> members, Make make);
  const Value* at(std::size_t slot) const {
    return values_[static_cast<std::uint32_t>(slots_[slot]) - 1];
  }
  void add(std::size_t slot, std::uint32_t hash, const Value* v);
  bool full() const { return values_.size() >= kMaxValues; }
  void grow();
  std::uint32_t hashOf(Kind kind, const void* data, std::size_t bytes) const;

  TextHash hash_;
  Arena& arena_;
  // Open addressing, at most half full: the high half of a slot is the
  // value's hash, the low half 1 + its position in values_, or 0 if empty.
  std::vector<std::uint64_t> slots_;
  std::vector<const Value*> values_;
};

}  // namespace marlix
