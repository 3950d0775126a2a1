#pragma once

#include <span>
#include <string_view>

#include "text_hash.h"
#include "value.h"

namespace marlix {

// A list or mapping value holding copies of these items or entries, as
// they are.
const Value* newList(std::span<const Value* const> items, Arena& arena);
const Value* newMapping(Kind kind, std::span<const Entry> entries,
                        Arena& arena);

// The kept value of a mapping from its explicit entries (in document order)
// and the mappings merged into it with <<. Equal keys keep the later
// explicit value at the earlier key's place; merged entries then fill in
// only keys still missing, an earlier source before a later one. A
// text-keyed mapping takes merged keys as text (a merged null key is
// dropped). `mayRepeat` says whether equal explicit keys can occur at all:
// without it and without sources the entries are copied as they are.
const Value* buildMapping(std::span<const Entry> entries,
                          std::span<const Value* const> sources, bool textKeyed,
                          bool mayRepeat, const TextHash& hash, Arena& arena);

// The value a text-keyed mapping built as above would hold under `key`:
// the explicit value when there is one (null when not), else the first
// source's that has the key; null when none has it.
const Value* lookupMapping(std::string_view key, const Value* explicitValue,
                           std::span<const Value* const> sources,
                           const TextHash& hash, Arena& arena);

}  // namespace marlix
