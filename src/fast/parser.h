#pragma once

// The parser half of FastEvents: libyaml 0.2.5's parser states over
// FastScanner's tokens (parser.cc), and the line path's moves between them
// (events.cc).

#include <cstdint>
#include <string>

#include "fast/events.h"
#include "fast/line_moves.h"
#include "fast/parser_state.h"
#include "fast/scanner.h"
#include "fast/stack.h"

namespace marlix::inline MARLIX_FAST_NS {

// `line` counts from 0, as the scanner's lines do.
inline void setEvent(Event* ev, EventType type, int line) {
  ev->reset(type, line + 1);
}

// The parser half: libyaml 0.2.5's parser state machine over FastScanner's
// tokens, with every path that would be a parser error a decline.
struct FastEvents::Impl {
  using Outcome = FastScanner::Outcome;
  static_assert(FastScanner::kDirectEvents <= kLineEvents);

  explicit Impl(ByteSource& source) : scan(source) {}

  Outcome parse(Event* ev);
  // Gives the events of the next line through the scanner's line path
  // where the state allows it: false leaves it to the tokens.
  inline bool direct(Event* events, unsigned* count);
  // The line path's mode in the current state: false if it has none.
  inline bool directMode(DirectMode* mode) const;
  Outcome node(Event* ev, bool block, bool indentless);
  Outcome emptyScalar(Event* ev, int line) {
    setEvent(ev, EventType::Scalar, line);
    ev->plain = true;
    ev->style = YAML_PLAIN_SCALAR_STYLE;
    return Outcome::Ok;
  }
  State pop() {
    const State s = states.back();
    states.pop_back();
    return s;
  }

  FastScanner scan;
  State state = State::StreamStart;
  FastStack<State> states;
  std::string anchor;  // copied: the node may start on a later line
  DirectLine shape;
  // The line path gave `key:` and holds back its VALUE token.
  bool openKey = false;
  int openLine = 0;
  Step stopped = Step::Event;
};

}  // namespace marlix::inline MARLIX_FAST_NS
