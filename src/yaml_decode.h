#pragma once

#include <string>
#include <string_view>

#include "large_memory.h"
#include "report.h"
#include "value.h"

namespace marlix {

// What the run needs of the decoded first document.
struct Document {
  bool has_root = false;  // false: no document, or a null document
  const Value* dict =
      nullptr;  // the value under x-yav-dict, if the key is there
};

// Decodes the first YAML document of `bytes`. Values are allocated in
// `arena`. Only the x-yav-dict subtree and anchored nodes are kept; the rest
// is checked as it streams past. Errors carry the reader's texts, starting
// with "yaml: ".
Result<Document> decodeDocument(std::string_view bytes, Arena& arena);

// The same, for a document the caller gives up: the memory of `bytes` goes
// back to the system as the parser moves past it, so that a large document
// and what is kept of it do not count together. `bytes` is empty afterwards.
Result<Document> decodeDocument(LargeString&& bytes, Arena& arena);

}  // namespace marlix
