#include "run/flags.h"

#include <utility>

#include "run/quote.h"

namespace marlix {

namespace {

constexpr std::string_view kCheckName = "check";
constexpr std::string_view kCheckUsage = "仅校验生成物一致,不写文件";

// The spellings a boolean option accepts; anything else, the empty value
// included, is refused.
bool parseBool(std::string_view text, bool* value) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) {
      *value = true;
      return true;
    }
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) {
      *value = false;
      return true;
    }
  }
  return false;
}

FlagResult usageError(std::string message) {
  FlagResult r;
  r.action = FlagResult::Action::Usage;
  r.message = std::move(message);
  return r;
}

}  // namespace

FlagResult parseFlags(const std::vector<std::string_view>& args) {
  FlagResult result;
  for (auto it = args.begin(); it != args.end(); ++it) {
    std::string_view arg = *it;
    // The tool takes no positional arguments: the first one ends the
    // options, and it and everything after it are ignored.
    if (arg.size() < 2 || arg[0] != '-') {
      result.ignored.assign(it, args.end());
      break;
    }
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        // "--" is consumed and ends the options
        result.ignored.assign(it + 1, args.end());
        break;
      }
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return usageError("bad flag syntax: " + std::string(arg));
    }
    // The name ends at the first '='; a boolean option never takes its value
    // from the next argument.
    std::string_view value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name != kCheckName) {
      if (name == "h" || name == "help") {
        FlagResult help;
        help.action = FlagResult::Action::Help;
        return help;
      }
      return usageError("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      result.check = true;
    } else if (!parseBool(value, &result.check)) {
      return usageError("invalid boolean value " + quoteText(value) + " for -" +
                        std::string(kCheckName) + ": parse error");
    }
  }
  return result;
}

std::string ignoredNote(const std::vector<std::string_view>& ignored) {
  std::string note = "已忽略参数";
  for (std::string_view arg : ignored) {
    note += ' ';
    note += quoteText(arg);
  }
  if (!ignored.empty() && ignored[0] == kCheckName)
    note += "(应为 -check)";
  else if (!ignored.empty() && ignored[0] == "help")
    note += "(应为 -h)";
  return note;
}

std::string usageText(std::string_view program) {
  std::string text = "Usage of ";
  text.append(program);
  text += ":\n  -";
  text.append(kCheckName);
  text += "\n    \t";
  text.append(kCheckUsage);
  text += "\n";
  return text;
}

}  // namespace marlix
