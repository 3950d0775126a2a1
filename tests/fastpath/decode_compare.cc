/*
 * Runs one document through the whole decode twice, once with decodeBytes and once with
 * decodeWithLibyaml over a StringSource. Each run goes on through dictionary extraction and module
 * rendering and ends as a tagged string. compareDecodes compares the two strings and reports only
 * the first line where they differ.
 */
#include "decode_compare.h"

#include "compose/text_hash.h"
#include "compose/value.h"
#include "module/dict_source.h"
#include "module/module_render.h"
#include "read/yaml_decode.h"
#include "read/yaml_events.h"

namespace marlix::fastproof {

std::string decodeOutcome(std::string_view doc, bool fastFirst) {
  Arena arena;
  // One seed for both decodes: nothing may depend on it, but a difference
  // should not hide behind it either.
  const TextHash hash(0x6d61726c6978ULL);
  Result<Document> decoded = Error{""};
  if (fastFirst) {
    decoded = decodeBytes(doc, kDictKey, arena, hash);
  } else {
    StringSource source(doc);
    decoded = decodeWithLibyaml(source, kDictKey, arena, hash, doc.size());
  }
  if (!decoded)
    return "error: " + decoded.error();
  auto dict = takeDictionary(*decoded);
  if (!dict)
    return "error: " + dict.error();
  auto module = renderModule(*dict);
  if (!module)
    return "error: " + module.error();
  return "module: " + *module;
}

std::string compareDecodes(std::string_view doc) {
  const std::string fast = decodeOutcome(doc, true);
  const std::string slow = decodeOutcome(doc, false);
  if (fast == slow)
    return {};
  // The first line where they part.
  std::size_t at = 0;
  while (at < fast.size() && at < slow.size() && fast[at] == slow[at])
    ++at;
  // Searching from at - 1 finds the break that ends the previous line, even when the mismatch
  // comes right after a break. For "module: a\nb" against "module: a\nc", at is 10, the break is
  // at 9, and the lines shown are "b" and "c". The same start fits both strings because they agree
  // on every byte before at.
  const std::size_t from = fast.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = from == std::string::npos ? 0 : from + 1;
  auto lineAt = [start](const std::string& s) {
    const std::size_t nl = s.find('\n', start);
    return s.substr(start,
                    nl == std::string::npos ? std::string::npos : nl - start);
  };
  return "decode with the fast path: \"" + lineAt(fast) +
         "\"; with libyaml alone: \"" + lineAt(slow) + "\"";
}

}  // namespace marlix::fastproof
