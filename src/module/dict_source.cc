#include "module/dict_source.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compose/map_key.h"

namespace marlix {

namespace {

// The first eight bytes of a code as a big-endian number, zero-padded:
// comparing two prefixes compares the codes' first eight bytes as unsigned
// bytes. Codes are mostly short, so most comparisons end here.
std::uint64_t prefixOf(std::string_view code) {
  std::uint64_t p = 0;
  const std::size_t n = std::min<std::size_t>(code.size(), 8);
  for (std::size_t i = 0; i < n; ++i) {
    p |= std::uint64_t{static_cast<unsigned char>(code[i])} << (56 - 8 * i);
  }
  return p;
}

// Whether `text` is well-formed UTF-8. Every decoded text key is; a code
// that is not would not be text, and two such codes could show as one in
// the module.
bool isUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0)
      return false;
    p += n;
    left -= n;
  }
  return true;
}

bool codeLess(const DictEntry& a, const DictEntry& b) {
  if (a.prefix != b.prefix)
    return a.prefix < b.prefix;
  return a.code() < b.code();
}

}  // namespace

DictEntry dictEntryOf(const Entry& e) {
  return DictEntry{prefixOf(e.key->text()), e.key, e.value};
}

Result<Dict> takeDictionary(const Document& doc) {
  const Value* node = doc.hasRoot ? doc.kept : nullptr;
  if (node == nullptr || !isTextKeyed(*node) || node->entries().empty()) {
    return Error{std::string(kNoDictMessage)};
  }
  Dict dict;
  dict.reserve(node->entries().size());
  for (const Entry& e : node->entries()) {
    if (!isTextKey(e.key->kind(), {}, false) || !isUtf8(e.key->text()))
      return Error{std::string(kNoDictMessage)};
    dict.push_back(dictEntryOf(e));
  }
  // std::string_view compares char by char as unsigned bytes, so this is
  // byte order, and code-point order for valid UTF-8. Equal prefixes (with
  // zero padding, "a" and "a\0" share one) fall back to the whole codes.
  std::sort(dict.begin(), dict.end(), codeLess);
  return dict;
}

}  // namespace marlix
