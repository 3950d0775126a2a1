/*
 * Makes list and mapping values in the arena, and works out the entries a mapping keeps.
 * buildMapping first folds equal explicit keys through a hash table keyed by sameKey and hashKey,
 * then lets the merged sources add only keys still missing. The table's values are positions in
 * the output vector, so each key keeps its first place. lookupMapping answers one top-level key by
 * a linear scan, without building the merged mapping.
 */
#include "compose/map_builder.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "compose/map_key.h"

namespace marlix {

namespace {

// Keys by the one key rule, seeded.
struct KeyHash {
  TextHash hash;
  std::size_t operator()(const Value* v) const { return hashKey(*v, hash); }
};

struct KeyEq {
  bool operator()(const Value* a, const Value* b) const {
    return sameKey(*a, *b);
  }
};

}  // namespace

const Value* newList(std::span<const Value* const> items, Arena& arena) {
  Value* v = arena.newValue();
  v->setKind(Kind::List);
  auto out = arena.newItems(items.size());
  std::copy(items.begin(), items.end(), out.begin());
  v->setItems(out);
  return v;
}

const Value* newMapping(Kind kind, std::span<const Entry> entries,
                        Arena& arena) {
  Value* v = arena.newValue();
  v->setKind(kind);
  auto out = arena.newEntries(entries.size());
  std::copy(entries.begin(), entries.end(), out.begin());
  v->setEntries(out);
  return v;
}

const Value* buildMapping(std::span<const Entry> entries,
                          std::span<const Value* const> sources, bool textKeyed,
                          bool mayRepeat, const TextHash& hash, Arena& arena) {
  // Only text-keyed mappings take this shortcut: general mappings always go through the table,
  // even when mayRepeat is false.
  if (!mayRepeat && sources.empty() && textKeyed)
    return newMapping(mappingKind(textKeyed), entries, arena);
  // Merged keys are keys of this mapping: one source with a key that is not
  // text makes it a general mapping, as such an explicit key would.
  bool allText = textKeyed;
  for (const Value* src : sources)
    allText = allText && isTextKeyed(*src);
  std::vector<Entry> out;
  out.reserve(entries.size());
  // Sized to the number of explicit entries. The hash is seeded with the caller's TextHash, so
  // document keys cannot crowd one bucket.
  std::unordered_map<const Value*, std::size_t, KeyHash, KeyEq> index(
      entries.size(), KeyHash{hash});
  for (const Entry& e : entries) {
    auto [it, fresh] = index.emplace(e.key, out.size());
    if (fresh) {
      out.push_back(e);
    } else {
      // The whole later entry, its key pointer included, replaces the earlier one at the earlier
      // position. For example, a=1, b=2, a=3 yields a=3, b=2. NaN keys are never sameKey, so each
      // stays an entry of its own.
      out[it->second] = e;
    }
  }
  for (const Value* src : sources) {
    for (const Entry& e : src->entries()) {
      // A failed emplace means an explicit key or an earlier source's key already holds that
      // place, so the first source to bring a key wins.
      if (index.emplace(e.key, out.size()).second)
        out.push_back(e);
    }
  }
  return newMapping(mappingKind(allText), out, arena);
}

const Value* lookupMapping(std::string_view key, const Value* explicitValue,
                           std::span<const Value* const> sources) {
  if (explicitValue != nullptr)
    return explicitValue;
  for (const Value* src : sources) {
    for (const Entry& e : src->entries()) {
      // Checked in source order, then entry order, and the first match returns. Null and
      // collection keys never match.
      if (isKeptKey(e.key->kind(), e.key->text(), key))
        return e.value;
    }
  }
  return nullptr;
}

}  // namespace marlix
