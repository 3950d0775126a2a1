#pragma once

// The line path's moves between the parser's states, as data: for each
// parser state the line path reads in and each shape of line it takes
// whole, the events the line gives (directTake writes them), the change of
// indentation (directTake makes it on the scanner's stack of levels), the
// states pushed (what follows the collections the line opens) and the state
// after the line. FastEvents::Impl::direct (events.cc) makes these moves in
// branches: interpreting the table there cost 3.0 to 3.7% of a whole -check
// on the benchmark presets (docs/benchmarks.md), so the table is the
// reference its branches follow, row by row, and a test walks it
// (direct_test.cc).

#include <cstddef>
#include <cstdint>

#include "fast/parser_state.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

// What the parser does after a line of one shape.
struct LineMove {
  enum class Then : std::uint8_t {
    Stay,    // the state stays
    Pop,     // the collection ends: back to the state under it
    Become,  // `next`
  };
  std::uint8_t pushes = 0;  // how many of push[] go on the stack, in order
  State push[2] = {State::End, State::End};
  Then then = Then::Stay;
  State next = State::End;
  // `key:` with nothing after it: the parser holds back the key's VALUE
  // token, for the tokens to go on from if the next line is not the line
  // path's.
  bool holdsValue = false;
};

// A line's shape as the table tells shapes apart: its kind, whether it
// opens a block mapping at its key's column, and whether it is the first
// entry of a sequence (indented, or indentless at the key's column).
enum class Opens : std::uint8_t { No, Mapping };
enum class Starts : std::uint8_t { No, Sequence, IndentlessSequence };

struct LineMoveRow {
  DirectMode mode;  // from the state: directMode() in events.cc
  DirectLine::Kind kind;
  Opens opens;
  Starts starts;
  LineMove move;
};

namespace line_moves {

using K = DirectLine::Kind;
using M = DirectMode;
using S = State;
using T = LineMove::Then;
constexpr S kKey = S::BlockMappingKey;
constexpr S kValue = S::BlockMappingValue;
constexpr S kEntry = S::BlockSequenceEntry;
constexpr S kIndentless = S::IndentlessSequenceEntry;

// Each row: the line, its events; the indentation; the states.
constexpr LineMoveRow kRows[] = {
    // In a block mapping, at its keys' column (BlockMappingKey):
    // a less indented line: MAPPING-END; one level closes.
    {M::MappingKey, K::Close, Opens::No, Starts::No, {0, {}, T::Pop}},
    // `k: v`: SCALAR SCALAR.
    {M::MappingKey, K::Pair, Opens::No, Starts::No, {0, {}, T::Become, kKey}},
    // `k:`: SCALAR, the value to come.
    {M::MappingKey,
     K::Open,
     Opens::No,
     Starts::No,
     {0, {}, T::Become, kValue, true}},

    // After `k:` (BlockMappingValue, the value held back), a deeper line:
    // `  j: v`: MAPPING-START SCALAR SCALAR; a level at j's column.
    {M::NestedKey,
     K::Pair,
     Opens::Mapping,
     Starts::No,
     {1, {kKey}, T::Become, kKey}},
    // `  j:`: MAPPING-START SCALAR; a level at j's column.
    {M::NestedKey,
     K::Open,
     Opens::Mapping,
     Starts::No,
     {1, {kKey}, T::Become, kValue, true}},
    // `  - v`: SEQUENCE-START SCALAR; a level at the `-`.
    {M::NestedKey,
     K::Item,
     Opens::No,
     Starts::Sequence,
     {1, {kKey}, T::Become, kEntry}},
    // `- v` at k's column: SEQUENCE-START SCALAR; no level of its own.
    {M::NestedKey,
     K::Item,
     Opens::No,
     Starts::IndentlessSequence,
     {1, {kKey}, T::Become, kIndentless}},
    // `  - j: v`: SEQUENCE-START MAPPING-START SCALAR SCALAR; a level at
    // the `-`, and one at j's column above it.
    {M::NestedKey,
     K::Pair,
     Opens::Mapping,
     Starts::Sequence,
     {2, {kKey, kEntry}, T::Become, kKey}},
    // `- j: v` at k's column: the same events; a level at j's column.
    {M::NestedKey,
     K::Pair,
     Opens::Mapping,
     Starts::IndentlessSequence,
     {2, {kKey, kIndentless}, T::Become, kKey}},
    // `  - j:`: SEQUENCE-START MAPPING-START SCALAR; two levels, as above.
    {M::NestedKey,
     K::Open,
     Opens::Mapping,
     Starts::Sequence,
     {2, {kKey, kEntry}, T::Become, kValue, true}},
    // `- j:` at k's column: SEQUENCE-START MAPPING-START SCALAR; one level.
    {M::NestedKey,
     K::Open,
     Opens::Mapping,
     Starts::IndentlessSequence,
     {2, {kKey, kIndentless}, T::Become, kValue, true}},

    // In a block sequence, at its `-` column (BlockSequenceEntry):
    // a less indented line: SEQUENCE-END; one level closes.
    {M::SequenceEntry, K::Close, Opens::No, Starts::No, {0, {}, T::Pop}},
    // `- v`: SCALAR.
    {M::SequenceEntry, K::Item, Opens::No, Starts::No, {0, {}, T::Stay}},
    // `- j: v`: MAPPING-START SCALAR SCALAR; a level at j's column.
    {M::SequenceEntry,
     K::Pair,
     Opens::Mapping,
     Starts::No,
     {1, {kEntry}, T::Become, kKey}},
    // `- j:`: MAPPING-START SCALAR; a level at j's column.
    {M::SequenceEntry,
     K::Open,
     Opens::Mapping,
     Starts::No,
     {1, {kEntry}, T::Become, kValue, true}},

    // In an indentless sequence, at its key's column
    // (IndentlessSequenceEntry): any other line at that column or less
    // indented: SEQUENCE-END; no level to close, and the line is taken again
    // in the state under the sequence.
    {M::IndentlessEntry, K::Close, Opens::No, Starts::No, {0, {}, T::Pop}},
    // `- v`: SCALAR.
    {M::IndentlessEntry, K::Item, Opens::No, Starts::No, {0, {}, T::Stay}},
    // `- j: v`: MAPPING-START SCALAR SCALAR; a level at j's column.
    {M::IndentlessEntry,
     K::Pair,
     Opens::Mapping,
     Starts::No,
     {1, {kIndentless}, T::Become, kKey}},
    // `- j:`: MAPPING-START SCALAR; a level at j's column.
    {M::IndentlessEntry,
     K::Open,
     Opens::Mapping,
     Starts::No,
     {1, {kIndentless}, T::Become, kValue, true}},
};

}  // namespace line_moves

}  // namespace marlix::inline MARLIX_FAST_NS
