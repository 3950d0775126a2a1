#pragma once

#include <string>
#include <string_view>

#include "compose/value.h"
#include "run/report.h"

namespace marlix {

// The short form of a tag: "tag:yaml.org,2002:int" becomes "!!int"; any other
// tag is returned unchanged.
std::string shortTag(std::string_view tag);

// Resolves an untagged plain scalar into `out` (kind and number, boolean or
// date-time). out->text() is `text`; the caller keeps it alive. A date-time
// is put in `arena`. Never fails: what is not null, boolean, number or
// date-time is Text.
void resolvePlain(std::string_view text, Arena& arena, Value* out);

// Decodes a scalar with an explicit tag in short form ("!!int", "!foo").
// !!str gives text; !!int, !!float, !!bool, !!null and !!timestamp require the
// text to resolve to that kind (an integer is accepted for !!float); !!binary
// gives the base64-decoded bytes, copied into `arena` (as is a date-time);
// any other tag gives the text. On failure the error is "cannot decode !!str
// `abc` as a !!int" (without the "yaml: " prefix).
Status resolveTagged(std::string_view tag, std::string_view text, Arena& arena,
                     Value* out);

// The tag that names a resolved scalar's kind in messages: "!!null",
// "!!bool", "!!int", "!!float", "!!str" or "!!timestamp".
std::string_view kindTag(Kind kind);

}  // namespace marlix
