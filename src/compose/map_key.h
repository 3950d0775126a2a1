#pragma once

#include <cstddef>
#include <string_view>

#include "compose/value.h"

namespace marlix {

class TextHash;

// The one rule for mapping keys: which node is a merge key, when two keys
// are one entry, how keys are ordered in display texts, and how they hash.
// Identity follows from the order: two keys are the same entry exactly when
// they compare equal, except NaN, which is never the same as any key.

// A plain << scalar, or one tagged !!merge (`shortTag` is the short form of
// the tag, empty when there is none).
inline bool isMergeKey(std::string_view text, bool plain,
                       std::string_view shortTag) {
  return text == "<<" && ((plain && shortTag.empty()) || shortTag == "!!merge");
}

// Order of mapping keys: null first, then text, unsigned integer, integer,
// float, boolean, date-time; within a kind by bytes, numerically (NaN
// first), false before true, or by instant, then offset, a value written
// with Z or without a zone before one written with a numeric offset.
// Collections (which fail the decode as keys) compare equal to each other.
// Returns <0, 0 or >0.
int compareKeys(const Value& a, const Value& b);

// Whether two keys name the same mapping entry: compareKeys says they are
// equal and neither is NaN (+0 and -0 are one key). Collections are the
// same only when they are one value.
bool sameKey(const Value& a, const Value& b);

// A seeded hash of a key, equal for keys that are sameKey.
std::size_t hashKey(const Value& key, const TextHash& hash);

}  // namespace marlix
