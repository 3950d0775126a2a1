#include "dict_source.h"

#include <algorithm>
#include <string>

namespace marlix {

Result<Dict> takeDictionary(const Document& doc) {
  const Value* node = doc.has_root ? doc.dict : nullptr;
  if (node == nullptr || node->kind != Kind::TextMap || node->entries.empty()) {
    return Error{std::string(kNoDictMessage)};
  }
  Dict dict;
  dict.reserve(node->entries.size());
  for (const Entry& e : node->entries) {
    dict.push_back(DictEntry{e.key->text, e.value});
  }
  // std::string_view compares char by char as unsigned bytes, so this is
  // byte order, and code-point order for valid UTF-8.
  std::sort(
      dict.begin(), dict.end(),
      [](const DictEntry& a, const DictEntry& b) { return a.code < b.code; });
  return dict;
}

}  // namespace marlix
