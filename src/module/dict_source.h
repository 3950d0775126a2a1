#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compose/value.h"
#include "read/document.h"
#include "run/report.h"

namespace marlix {

// One code of the dictionary and its value, by their values rather than by
// the mapping's entry: sorting and rendering visit the codes in an order
// unrelated to where the document put them, and each step less between a
// code and its bytes is one wait for memory less.
struct DictEntry {
  // The code's first eight bytes as a big-endian number, zero-padded: the
  // sort compares these first (bench/fast_path.sh).
  std::uint64_t prefix;
  const Value* key;
  const Value* valuePtr;

  std::string_view code() const { return key->text(); }
  const Value* value() const { return valuePtr; }
};

// The dictionary entry of a mapping's entry.
DictEntry dictEntryOf(const Entry& e);

// The accepted dictionary, its codes ascending by unsigned bytes.
using Dict = std::vector<DictEntry>;

// Accepts the x-yav-dict node when it is a text-keyed mapping with at least
// one entry; otherwise fails with the fixed dictionary message.
Result<Dict> takeDictionary(const Document& doc);

// The top-level key of the API document that holds the dictionary.
inline constexpr std::string_view kDictKey = "x-yav-dict";

inline constexpr std::string_view kNoDictMessage =
    "openapi.yaml 缺 x-yav-dict 字典节";

}  // namespace marlix
