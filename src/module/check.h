#pragma once

#include <string>
#include <string_view>

#include "module/dict_source.h"
#include "run/report.h"

namespace marlix {

// Compares the file at `path` with the module of `dict`, byte for byte, as
// the module is rendered piece by piece; fails with the read's error or the
// regeneration message. Never writes.
Status checkModule(const std::string& path, const Dict& dict);

inline constexpr std::string_view kMismatchMessage =
    "dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交";

}  // namespace marlix
