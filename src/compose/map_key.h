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
// Returns <0, 0 or >0. The dictionary's code order (module/dict_source.h)
// is this order on its text keys, bytes compared as unsigned, made faster by
// comparing eight-byte prefixes first (docs/benchmarks.md, bench/fast_path.sh).
int compareKeys(const Value& a, const Value& b);

// Whether two keys name the same mapping entry: compareKeys says they are
// equal and neither is NaN (+0 and -0 are one key). Collections are the
// same only when they are one value.
bool sameKey(const Value& a, const Value& b);

// A seeded hash of a key, equal for keys that are sameKey.
std::size_t hashKey(const Value& key, const TextHash& hash);

// The text-keyed rule. A key is a text key when it is text as written: not
// a merge key, resolved to text, and untagged or tagged !!str (text under
// another tag is that tag's). A mapping is text-keyed, Kind::TextMap, when
// each of its keys is a text key or a merge key all of whose sources are
// text-keyed; only a text-keyed mapping can be the dictionary.
inline bool isTextKey(Kind resolved, std::string_view shortTag, bool isMerge) {
  return !isMerge && resolved == Kind::Text &&
         (shortTag.empty() || shortTag == "!!str");
}
// Whether a mapping that was text-keyed stays so with one more key.
inline bool staysTextKeyed(bool isMerge, bool textKey) {
  return isMerge || textKey;
}
inline bool isTextKeyed(const Value& mapping) {
  return mapping.kind() == Kind::TextMap;
}
inline Kind mappingKind(bool textKeyed) {
  return textKeyed ? Kind::TextMap : Kind::GenMap;
}

// The kept key: the root key whose value a decode keeps (x-yav-dict), found
// among the root's explicit keys and the keys it merges. A merge key is
// never it (the composer asks before); any other scalar is, when its text is
// `keep`: a null or a collection is not.
inline bool isKeptKey(Kind kind, std::string_view text, std::string_view keep) {
  return kind != Kind::Null && !isCollectionKind(kind) && text == keep;
}

}  // namespace marlix
