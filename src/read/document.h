#pragma once

#include <string>
#include <string_view>

#include "compose/value.h"
#include "run/report.h"

namespace marlix {

// What the run needs of the decoded first document of the API document.
struct Document {
  bool hasRoot = false;         // false: no document, or a null document
  const Value* kept = nullptr;  // the value under the kept key, if there
};

// Decodes the first YAML document of the file at `path`, read in pieces,
// keeping the value under the top-level key `keepKey` (and the anchored
// nodes) in `arena`. Fails with "open <path>: ...", "read <path>: ..." or
// the YAML reader's texts ("yaml: ..."); yaml_decode.h has the rest.
Result<Document> decodeFile(const std::string& path, std::string_view keepKey,
                            Arena& arena);

}  // namespace marlix
