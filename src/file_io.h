#pragma once

#include <string>
#include <string_view>

#include "large_memory.h"
#include "report.h"

namespace marlix {

// The standard lower-case description of an error number, independent of the
// locale; "errno N" for a number without one.
std::string errnoText(int err);

// "op path: description".
std::string fileError(std::string_view op, std::string_view path, int err);

// Reads the whole file.
Result<LargeString> readFile(const std::string& path);

// Whether the whole file holds exactly `bytes`; fails as readFile would.
Result<bool> fileHolds(const std::string& path, std::string_view bytes);

// Replaces the file's content with `bytes` so that a failure leaves the old
// content as it was: a temporary file in the same directory is renamed over
// the target. A new file gets 0644 less the umask; an existing one keeps its
// mode and, where possible, owner and group. A symbolic link is followed. A
// target that is not a regular file is written in place. A file that already
// holds exactly `bytes` is not touched.
Status writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace marlix
