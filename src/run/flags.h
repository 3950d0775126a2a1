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
  // For Run: the arguments from the one that ended the reading on, which
  // are not read (a "--" that ended it is consumed and not among them).
  std::vector<std::string_view> ignored;
};

// Reads the arguments after the program name.
FlagResult parseFlags(const std::vector<std::string_view>& args);

// The note for arguments that were not read: each quoted, and for a first
// one of "check" or "help" the option meant; without prefix or line feed.
std::string ignoredNote(const std::vector<std::string_view>& ignored);

// The three-line usage text, each line ended by a line feed.
std::string usageText(std::string_view program);

}  // namespace marlix
