/*
 * Builds list and mapping values in the arena and settles a mapping's keys when explicit keys
 * repeat or << merges add entries. buildMapping indexes each kept key by its slot in the output,
 * so a repeated explicit key replaces that slot's entry, and merged entries are appended only for
 * keys not yet indexed. lookupMapping runs the same build for one text key and scans the result.
 * KeyHash and KeyEq must agree on which keys are equal.
 */
#include "map_builder.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace marlix {

namespace {

// Keys by kind and value, seeded: texts by their bytes, numbers and
// date-times by the bytes of their value.
struct KeyHash {
  TextHash hash;
  template <class T>
  std::size_t bytesOf(const T& v) const {
    return hash(std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
  }
  std::size_t operator()(const Value* v) const {
    // Mixing in the kind gives equal payloads of different kinds, such as Int 1 and Uint 1,
    // different hashes.
    const std::size_t kind =
        static_cast<std::size_t>(v->kind()) * 0x9e3779b97f4a7c15ull;
    switch (v->kind()) {
      case Kind::Text:
        return kind ^ hash(v->text());
      case Kind::Int:
        return kind ^ bytesOf(v->i());
      case Kind::Uint:
        return kind ^ bytesOf(v->u());
      case Kind::Float: {
        const double f = v->f() == 0 ? 0.0 : v->f();  // +0 and -0 are one key
        return kind ^ bytesOf(f);
      }
      case Kind::Bool:
        return kind ^ static_cast<std::size_t>(v->b());
      case Kind::Time: {
        const std::int64_t t[2] = {v->time().sec, v->time().nsec};
        return kind ^ bytesOf(t);
      }
      // Other kinds hash by kind alone, so all keys of such a kind share one bucket and KeyEq
      // alone tells them apart.
      default:
        return kind;
    }
  }
};

struct KeyEq {
  bool operator()(const Value* a, const Value* b) const {
    return sameKey(*a, *b);
  }
};

// A merged key as a text-keyed mapping holds it; null drops the entry.
const Value* textKey(const Value* key, Arena& arena) {
  if (key->kind() == Kind::Text)
    return key;
  if (key->kind() == Kind::Null)
    return nullptr;
  // A non-text scalar carries its written text over under kind Text.
  Value* v = arena.newValue();
  v->setKind(Kind::Text);
  // A collection key has failed the decode already; it has no text.
  if (!isCollectionKind(key->kind()))
    v->setText(key->text());
  return v;
}

Kind mapKind(bool textKeyed) {
  return textKeyed ? Kind::TextMap : Kind::GenMap;
}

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
  if (!mayRepeat && sources.empty() && textKeyed)
    return newMapping(mapKind(textKeyed), entries, arena);
  std::vector<Entry> out;
  out.reserve(entries.size());
  std::unordered_map<const Value*, std::size_t, KeyHash, KeyEq> index(
      entries.size(), KeyHash{hash});
  for (const Entry& e : entries) {
    // A repeat keeps the first slot but takes the later entry, key included: a: 1, b: 2, a: 3
    // yields a: 3, b: 2.
    auto [it, fresh] = index.emplace(e.key, out.size());
    if (fresh) {
      out.push_back(e);
    } else {
      out[it->second] = e;
    }
  }
  for (const Value* src : sources) {
    for (const Entry& e : src->entries()) {
      const Value* k = textKeyed ? textKey(e.key, arena) : e.key;
      // emplace adds only absent keys, so explicit keys and earlier sources win over later
      // sources.
      if (k != nullptr && index.emplace(k, out.size()).second)
        out.push_back(Entry{k, e.value});
    }
  }
  return newMapping(mapKind(textKeyed), out, arena);
}

const Value* lookupMapping(std::string_view key, const Value* explicitValue,
                           std::span<const Value* const> sources,
                           const TextHash& hash, Arena& arena) {
  if (explicitValue == nullptr && sources.empty())
    return nullptr;
  std::vector<Entry> entries;
  // The explicit value enters first under a fresh text key, so no source can displace it.
  if (explicitValue != nullptr) {
    Value* k = arena.newValue();
    k->setKind(Kind::Text);
    k->setText(arena.copyText(key));
    entries.push_back(Entry{k, explicitValue});
  }
  const Value* m = buildMapping(entries, sources, true, true, hash, arena);
  // Merged keys that textKey converted are compared here by their text, as the explicit one is.
  for (const Entry& e : m->entries()) {
    if (e.key->text() == key)
      return e.value;
  }
  return nullptr;
}

}  // namespace marlix
