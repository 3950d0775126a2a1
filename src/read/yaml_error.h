#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marlix {

// A YAML problem found at a line, as the run reports it:
// "yaml: line N: problem".
inline std::string yamlLineError(std::uint64_t line, std::string_view problem) {
  std::string text = "yaml: line " + std::to_string(line) + ": ";
  text.append(problem);
  return text;
}

}  // namespace marlix
