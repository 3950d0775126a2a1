#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "dict_source.h"
#include "value.h"

namespace marlix {

// Appends the display text of a value: texts unchanged, "<nil>", true/false,
// decimal integers, shortest round-trip floats, date-times with their zone,
// "[a b]" lists and "map[k:v]" mappings with keys in compareKeys order. The
// walk is iterative, so nesting depth costs no stack.
void appendDisplayText(const Value& value, std::string* out);

// Appends `text` escaped for a single-quoted TypeScript string literal whose
// value is exactly `text`: \\, \', \n, \r, other control characters (but
// tab) and DEL as \xNN; U+2028, U+2029, the C1 controls U+0080..U+009F and
// the bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) as \uXXXX; every other byte unchanged, except
// bytes that are not UTF-8: each maximal subpart of an ill-formed sequence
// (a WHATWG decoder's unit of replacement) becomes \ufffd, so the module is
// UTF-8 and shows what a decoder of the raw bytes would.
void appendTsLiteralBody(std::string_view text, std::string* out);

// The whole dictionary module: header, one entry line per code in the given
// order, the lookup function.
std::string renderModule(const Dict& dict);

// Pieces of the module are about this large: whole entry lines, so a piece
// is longer where a line is.
inline constexpr std::size_t kModulePiece = std::size_t{64} << 10;

// The same bytes as renderModule, given to `take` piece by piece in order,
// so that the module is never held whole.
void renderModulePieces(const Dict& dict,
                        const std::function<void(std::string_view)>& take);

}  // namespace marlix
