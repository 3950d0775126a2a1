#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "report.h"
#include "value.h"
#include "yaml_decode.h"

namespace marlix {

// One code of the dictionary, as the entry of the document's mapping.
struct DictEntry {
  // The code's first eight bytes as a big-endian number, zero-padded: the
  // sort compares these first.
  std::uint64_t prefix;
  const Entry* entry;

  std::string_view code() const { return entry->key->text(); }
  const Value* value() const { return entry->value; }
};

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
