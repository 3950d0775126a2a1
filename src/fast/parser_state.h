#pragma once

#include <cstdint>

#include "fast/kernel_choice.h"

namespace marlix::inline MARLIX_FAST_NS {

// libyaml 0.2.5's parser states that the subset reaches, by the name
// libyaml gives each (YAML_PARSE_..._STATE), and what the parser expects in
// each. The states stack up as libyaml's do: a collection pushes the state
// that follows it and pops it at its end.
enum class State : std::uint8_t {
  StreamStart,              // the stream's start: STREAM-START
  ImplicitDocumentStart,    // a document without `---`: DOCUMENT-START
  DocumentStart,            // after the document: only the stream's end
  DocumentEnd,              // the document's root is done: DOCUMENT-END
  BlockNode,                // the root node
  BlockSequenceFirstEntry,  // a block sequence just started: its first `-`
  BlockSequenceEntry,       // the next `-` of a block sequence, or its end
  IndentlessSequenceEntry,  // the next `-` at the key's column, or its end
  BlockMappingFirstKey,     // a block mapping just started: its first key
  BlockMappingKey,          // the next key of a block mapping, or its end
  BlockMappingValue,        // the value after a key, empty if none comes
  FlowSequenceFirstEntry,   // `[` just read: an entry or `]`
  FlowSequenceEntry,        // `,` and an entry, or `]`
  FlowMappingFirstKey,      // `{` just read: a key or `}`
  FlowMappingKey,           // `,` and a key, or `}`
  FlowMappingValue,         // `:` and a value after a flow key
  End,                      // after STREAM-END: nothing more
};

}  // namespace marlix::inline MARLIX_FAST_NS
