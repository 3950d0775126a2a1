#pragma once

#include <string_view>
#include <vector>

#include "report.h"
#include "value.h"
#include "yaml_decode.h"

namespace marlix {

struct DictEntry {
  std::string_view code;
  const Value* value;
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
