#pragma once

// Part of FastScanner (scanner.h): the line path's two steps, inline where
// the parser calls them (events.cc).

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

inline bool FastScanner::directLine(Line* ln) {
  if (!started_ || ended_ || head_ != count_)
    return false;
  for (;;) {
    if (window_.line(pos_, ln) != LineWindow::Found::Line)
      return false;
    const std::size_t sp = ln->indent;
    if (sp < ln->size && ln->p[sp] != '#')
      break;
    consume(*ln);
    window_.keepFrom(pos_);  // the events before were all handed out
  }
  if (ln->indent == 0 && fastline::markerLine(*ln))
    return false;
  window_.keepFrom(pos_);
  cur_ = pos_;
  curLine_ = lineNo_;
  return true;
}

inline bool FastScanner::directTake(DirectMode mode, const Line& ln,
                                    Event* events, DirectLine* out) {
  directEvents_ = events;
  const std::size_t sp = ln.indent;
  out->opens = false;
  out->startsSequence = false;
  const int col = static_cast<int>(sp);
  switch (mode) {
    case DirectMode::MappingKey:
    case DirectMode::SequenceEntry:
      if (col < indent_) {
        indent_ = indents_.back();
        indents_.pop_back();
        out->kind = DirectLine::Kind::Close;
        directEvent(0, mode == DirectMode::MappingKey ? EventType::MappingEnd
                                                      : EventType::SequenceEnd);
        out->events = 1;
        return true;
      }
      if (col != indent_)
        return false;
      if (mode == DirectMode::MappingKey)
        return directPair(ln, sp, 0, out) == PairOutcome::Pair;
      return directItem(ln, sp, 0, out);
    case DirectMode::NestedKey:
      if (col < indent_ || indents_.size() + 2 > fastline::kMaxBlockDepth)
        return false;
      if (ln.p[sp] == '-' && fastline::indicatorAt(ln, sp)) {
        const int outer = indent_;
        if (!directItem(ln, sp, 1, out))
          return false;
        directEvent(0, EventType::SequenceStart)->style = 1;  // block style
        out->startsSequence = true;
        out->indentless = col == outer;
        if (!out->indentless) {
          // The sequence's level goes under the one a compact entry opened.
          indents_.push_back(out->opens ? col : indent_);
          if (!out->opens)
            indent_ = col;
        }
        return true;
      }
      if (col == indent_ || directPair(ln, sp, 1, out) != PairOutcome::Pair)
        return false;
      directEvent(0, EventType::MappingStart)->style = 1;
      out->opens = true;
      indents_.push_back(indent_);
      indent_ = col;
      return true;
    case DirectMode::IndentlessEntry:
      if (col == indent_ && ln.p[sp] == '-' && fastline::indicatorAt(ln, sp))
        return directItem(ln, sp, 0, out);
      if (col > indent_)
        return false;
      // Anything else at the sequence's column, or less indented, ends it
      // on this line, with no level of its own to close; the line is then
      // taken again in the mapping the sequence is a value of, and the lines
      // after it stay in the line path (bench/fast_path.sh).
      out->kind = DirectLine::Kind::Close;
      directEvent(0, EventType::SequenceEnd);
      out->events = 1;
      return true;
  }
  return false;
}

}  // namespace marlix::inline MARLIX_FAST_NS
