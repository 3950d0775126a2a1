#pragma once

#include <string>
#include <string_view>

#include "report.h"

namespace marlix {

// Compares the file at `path` with `rendered`, byte for byte; fails with the
// read's error or the regeneration message. Never writes.
Status checkModule(const std::string& path, std::string_view rendered);

inline constexpr std::string_view kMismatchMessage =
    "dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交";

}  // namespace marlix
