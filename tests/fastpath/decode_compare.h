#pragma once

// The whole decode of a document in memory, with the fast event source first
// (as every run decodes) and with libyaml alone: the module text or the
// failure's text must be the same.

#include <string>
#include <string_view>

namespace marlix::fastproof {

// What a run would show for `doc`: "module:" and the module text, or
// "error:" and the failure's text.
std::string decodeOutcome(std::string_view doc, bool fastFirst);

// Empty when both decodes agree; otherwise both outcomes, one line each.
std::string compareDecodes(std::string_view doc);

}  // namespace marlix::fastproof
