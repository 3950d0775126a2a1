#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "compose/value.h"
#include "files/file_reader.h"
#include "module/dict_source.h"
#include "run/report.h"

namespace marlix {

// Appends the display text of a value: texts unchanged, "<nil>", true/false,
// decimal integers, shortest round-trip floats, date-times with their zone,
// "[a b]" lists and "map[k:v]" mappings with keys in compareKeys order
// (keys that order alike, NaNs, by their values' display texts). The walk
// is iterative, so nesting depth costs no stack.
void appendDisplayText(const Value& value, std::string* out);

// What the module holds for the bytes of a text at one position: `taken`
// bytes (at least one), written as `written`, or copied as they are when
// `written` is empty. This is the one escape decision: the literal body and
// every length below follow it.
struct Escape {
  std::size_t taken;
  std::string_view written;
};
Escape escapeAt(std::string_view text, std::size_t at);

// The most bytes escapeAt writes for each byte it takes (a lone byte that
// is not UTF-8 becomes \ufffd).
inline constexpr std::uint64_t kMaxEscapeGrowth = 6;

// Appends `text` escaped for a single-quoted TypeScript string literal whose
// value is exactly `text`: \\, \', \n, \r, other control characters (but
// tab) and DEL as \xNN; U+2028, U+2029, the C1 controls U+0080..U+009F and
// the bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) as \uXXXX; every other byte unchanged, except
// bytes that are not UTF-8: each maximal subpart of an ill-formed sequence
// (a WHATWG decoder's unit of replacement) becomes \ufffd, so the module is
// UTF-8 and shows what a decoder of the raw bytes would.
void appendTsLiteralBody(std::string_view text, std::string* out);

// The length of appendTsLiteralBody's bytes for `text`.
std::uint64_t escapedLength(std::string_view text);

// The most bytes a scalar's display text can take in the module, escaped:
// exact for every kind but text, whose bytes each count kMaxEscapeGrowth
// (the escape depends on the bytes around). The alias budget charges this.
std::uint64_t displayCost(const Value& scalar);

// What a list or mapping adds to its members' display texts, for the
// alias budget: "[" and "]", "map[" and "]"; members are separated by one
// byte (a blank, or the colon between a key and its value).
inline constexpr std::string_view kListOpen = "[";
inline constexpr std::string_view kMapOpen = "map[";
inline constexpr std::string_view kCollectionClose = "]";

// The whole dictionary module: header, one entry line per code in the given
// order, the lookup function. Fails with kModuleTooLargeMessage, before the
// module grows past it, when the module would be larger than -check reads.
Result<std::string> renderModule(const Dict& dict);

inline constexpr std::string_view kModuleTooLargeMessage =
    "dict.ts 将超过 1 GiB,-check 无法读取:请缩小 x-yav-dict";

// Pieces of the module are about this large: whole entry lines, so a piece
// is longer where a line is.
inline constexpr std::size_t kModulePiece = std::size_t{64} << 10;

// The same bytes as renderModule, given to `take` piece by piece in order,
// so that the module is never held whole; fails as renderModule does, after
// the pieces before the line that would pass the bound.
// `limit` is for tests: the bound the module is held to.
Status renderModulePieces(const Dict& dict,
                          const std::function<void(std::string_view)>& take,
                          std::uint64_t limit = kMaxFileBytes);

}  // namespace marlix
