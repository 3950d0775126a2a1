/*
 * Keys are ordered first by a kind rank, then by a comparison within that kind. sameKey is that
 * order's equality, except that NaN never matches and collections match only themselves. hashKey
 * must give equal hashes for sameKey keys, so it mixes the kind with a seeded hash of the same
 * data compareKeys looks at. Each kind's hash input is normalized where equal keys differ in bits.
 */
#include "compose/map_key.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "compose/text_hash.h"

namespace marlix {

namespace {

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

template <class T>
std::size_t hashBytes(const T& v, const TextHash& hash) {
  // Hashes the value's own object bytes, so the caller must normalize any type with several bit
  // patterns for one key, as the float case does.
  return hash(std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
}

}  // namespace

int compareKeys(const Value& a, const Value& b) {
  const int ra = kindRank(a.kind());
  const int rb = kindRank(b.kind());
  if (ra != rb)
    return ra < rb ? -1 : 1;
  switch (a.kind()) {
    case Kind::Text: {
      const int c = a.text().compare(b.text());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::Uint:
      return cmp(a.u(), b.u());
    case Kind::Int:
      return cmp(a.i(), b.i());
    case Kind::Float:
      // A NaN maps to false (0) and a number to true (1). So NaN against 1.0 gives cmp(false,
      // true) = -1, while two NaNs give 0.
      if (std::isnan(a.f()) || std::isnan(b.f()))
        return cmp(!std::isnan(a.f()), !std::isnan(b.f()));
      // -0.0 and 0.0 are neither less than the other, so they compare equal here.
      return cmp(a.f(), b.f());
    case Kind::Bool:
      return cmp(a.b(), b.b());
    case Kind::Time: {
      const DateTime& x = a.time();
      const DateTime& y = b.time();
      if (x.sec != y.sec)
        return cmp(x.sec, y.sec);
      if (x.nsec != y.nsec)
        return cmp(x.nsec, y.nsec);
      if (x.offset != y.offset)
        return cmp(x.offset, y.offset);
      // Reached only for one instant and one offset: a utc value maps to 0 and sorts before a
      // non-utc one.
      return cmp(!x.utc, !y.utc);
    }
    default:
      return 0;
  }
}

bool sameKey(const Value& a, const Value& b) {
  if (isCollectionKind(a.kind()) || isCollectionKind(b.kind()))
    return &a == &b;
  // Checking a alone suffices: if only b is NaN, the NaN branch above already returns nonzero.
  if (a.kind() == Kind::Float && std::isnan(a.f()))
    return false;
  return compareKeys(a, b) == 0;
}

std::size_t hashKey(const Value& key, const TextHash& hash) {
  const std::size_t kind =
      static_cast<std::size_t>(key.kind()) * 0x9e3779b97f4a7c15ull;
  switch (key.kind()) {
    case Kind::Text:
      return kind ^ hash(key.text());
    case Kind::Int:
      return kind ^ hashBytes(key.i(), hash);
    case Kind::Uint:
      return kind ^ hashBytes(key.u(), hash);
    case Kind::Float: {
      // Both zeros compare equal, so both hash the bytes of +0.0.
      const double f = key.f() == 0 ? 0.0 : key.f();  // +0 and -0 are one key
      return kind ^ hashBytes(f, hash);
    }
    case Kind::Bool:
      return kind ^ static_cast<std::size_t>(key.b());
    case Kind::Time: {
      // Offset and utc are left out, so keys at one instant share a hash; sameKey still keeps them
      // apart.
      const std::int64_t t[2] = {key.time().sec, key.time().nsec};
      return kind ^ hashBytes(t, hash);
    }
    case Kind::List:
    case Kind::TextMap:
    case Kind::GenMap: {
      // Collections are the same key only as one value: by address.
      const auto self = reinterpret_cast<std::uintptr_t>(&key);
      return kind ^ hashBytes(self, hash);
    }
    default:
      // Null and any kind without a case hash to the kind term alone; all nulls compare equal, so
      // they agree.
      return kind;
  }
}

}  // namespace marlix
