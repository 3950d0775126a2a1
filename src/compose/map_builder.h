#pragma once

#include <span>
#include <string_view>

#include "compose/text_hash.h"
#include "compose/value.h"

namespace marlix {

// A list or mapping value holding copies of these items or entries, as
// they are.
const Value* newList(std::span<const Value* const> items, Arena& arena);
const Value* newMapping(Kind kind, std::span<const Entry> entries,
                        Arena& arena);

// The kept value of a mapping from its explicit entries (in document order)
// and the mappings merged into it with <<. Equal keys (sameKey) keep the
// later explicit value at the earlier key's place; merged entries then fill
// in only keys still missing, an earlier source before a later one. Merged
// keys count as keys of the mapping: it is text-keyed when `textKeyed` says
// its explicit keys are and every source is text-keyed. `mayRepeat` says
// whether equal explicit keys can occur at all in a text-keyed mapping:
// without it and without sources the entries are copied as they are.
const Value* buildMapping(std::span<const Entry> entries,
                          std::span<const Value* const> sources, bool textKeyed,
                          bool mayRepeat, const TextHash& hash, Arena& arena);

// The value under `key` of the document's top-level mapping, whose keys
// count by their text (a null key drops its entry): the explicit value when
// there is one, else that of the first entry with this text among the
// sources' entries, an earlier source first; null when none has it.
const Value* lookupMapping(std::string_view key, const Value* explicitValue,
                           std::span<const Value* const> sources);

}  // namespace marlix
