#include "map_builder.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

namespace marlix {

namespace {

bool isCollectionKind(Kind k) {
  return k == Kind::List || k == Kind::TextMap || k == Kind::GenMap;
}

struct KeyHash {
  std::size_t operator()(const Value* v) const {
    std::size_t h = static_cast<std::size_t>(v->kind) * 0x9e3779b97f4a7c15ull;
    switch (v->kind) {
      case Kind::Text:
        return h ^ std::hash<std::string_view>()(v->text);
      case Kind::Int:
        return h ^ std::hash<std::int64_t>()(v->i);
      case Kind::Uint:
        return h ^ std::hash<std::uint64_t>()(v->u);
      case Kind::Float:
        return h ^ std::hash<double>()(v->f == 0 ? 0.0 : v->f);
      case Kind::Bool:
        return h ^ static_cast<std::size_t>(v->b);
      case Kind::Time:
        return h ^ std::hash<std::uint64_t>()(
                       static_cast<std::uint64_t>(v->time.sec) * 1000000007u +
                       static_cast<std::uint64_t>(v->time.nsec));
      default:
        return h;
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
  if (key->kind == Kind::Text)
    return key;
  if (key->kind == Kind::Null)
    return nullptr;
  Value* v = arena.newValue();
  v->kind = Kind::Text;
  // A collection key has failed the decode already; it has no text.
  if (!isCollectionKind(key->kind))
    v->text = key->text;
  return v;
}

const Value* newMapping(bool textKeyed, std::span<const Entry> entries,
                        Arena& arena) {
  Value* v = arena.newValue();
  v->kind = textKeyed ? Kind::TextMap : Kind::GenMap;
  auto out = arena.newEntries(entries.size());
  std::copy(entries.begin(), entries.end(), out.begin());
  v->entries = out;
  return v;
}

}  // namespace

const Value* buildMapping(std::span<const Entry> entries,
                          std::span<const Value* const> sources, bool textKeyed,
                          bool mayRepeat, Arena& arena) {
  if (!mayRepeat && sources.empty() && textKeyed)
    return newMapping(textKeyed, entries, arena);
  std::vector<Entry> out;
  out.reserve(entries.size());
  std::unordered_map<const Value*, std::size_t, KeyHash, KeyEq> index;
  for (const Entry& e : entries) {
    auto [it, fresh] = index.emplace(e.key, out.size());
    if (fresh) {
      out.push_back(e);
    } else {
      out[it->second] = e;
    }
  }
  for (const Value* src : sources) {
    for (const Entry& e : src->entries) {
      const Value* k = textKeyed ? textKey(e.key, arena) : e.key;
      if (k != nullptr && index.emplace(k, out.size()).second)
        out.push_back(Entry{k, e.value});
    }
  }
  return newMapping(textKeyed, out, arena);
}

const Value* lookupMapping(std::string_view key, const Value* explicitValue,
                           std::span<const Value* const> sources,
                           Arena& arena) {
  if (explicitValue == nullptr && sources.empty())
    return nullptr;
  std::vector<Entry> entries;
  if (explicitValue != nullptr) {
    Value* k = arena.newValue();
    k->kind = Kind::Text;
    k->text = arena.copyText(key);
    entries.push_back(Entry{k, explicitValue});
  }
  const Value* m = buildMapping(entries, sources, true, true, arena);
  for (const Entry& e : m->entries) {
    if (e.key->text == key)
      return e.value;
  }
  return nullptr;
}

}  // namespace marlix
