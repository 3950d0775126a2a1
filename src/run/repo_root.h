#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "run/report.h"

namespace marlix {

// The current directory: $PWD verbatim when it is absolute and names the
// same directory as ".", else the system's current-directory call.
Result<std::string> currentDir();

// Looks for go.mod in `start` and its first four ancestors, climbing the
// path textually; fails with the root message.
Result<std::string> repoRoot(std::string_view start);

// Joins the non-empty elements with "/" and cleans the result lexically.
std::string joinPath(std::initializer_list<std::string_view> elems);

// Lexical clean-up: repeated separators, "." and ".." elements, trailing "/".
std::string cleanPath(std::string_view path);

// The text up to the last "/", cleaned: /a/b gives /a, /a gives /.
std::string parentDir(std::string_view path);

inline constexpr std::string_view kNoRootMessage = "未找到仓库根(缺 go.mod)";

}  // namespace marlix
