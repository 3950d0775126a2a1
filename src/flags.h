#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlix {

struct FlagResult {
  enum class Action { Run, Help, Usage };
  Action action = Action::Run;
  bool check = false;
  std::string message;  // for Usage: the error line, without its line feed
};

// Reads the arguments after the program name.
FlagResult parseFlags(const std::vector<std::string_view>& args);

// The three-line usage text, each line ended by a line feed.
std::string usageText(std::string_view program);

}  // namespace marlix
