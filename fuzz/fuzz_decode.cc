// libFuzzer target over the whole path from document bytes to module text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compose/value.h"
#include "module/dict_source.h"
#include "module/module_render.h"
#include "read/yaml_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  marlix::Arena arena;
  // The document is decoded with kDictKey, its values held by arena.
  auto doc = marlix::decodeBytes(bytes, marlix::kDictKey, arena);
  if (!doc)
    return 0;
  auto dict = marlix::takeDictionary(*doc);
  if (!dict)
    return 0;
  const auto module = marlix::renderModule(*dict);
  // Failed decodes, dictionaries or renders return 0; only a module that renders to empty text
  // returns 1.
  return module && module->empty() ? 1 : 0;
}
