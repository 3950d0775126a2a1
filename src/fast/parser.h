#pragma once

// The parser half of FastEvents: libyaml 0.2.5's parser states over
// FastScanner's tokens (parser.cc), and the direct lane's moves between them
// (events.cc).

#include <cstdint>
#include <string>

#include "fast/events.h"
#include "fast/scanner.h"
#include "fast/stack.h"

namespace marlix {

// libyaml's parser states that the subset reaches.
enum class State : std::uint8_t {
  StreamStart,
  ImplicitDocumentStart,
  DocumentStart,
  DocumentEnd,
  BlockNode,
  BlockSequenceFirstEntry,
  BlockSequenceEntry,
  IndentlessSequenceEntry,
  BlockMappingFirstKey,
  BlockMappingKey,
  BlockMappingValue,
  FlowSequenceFirstEntry,
  FlowSequenceEntry,
  FlowMappingFirstKey,
  FlowMappingKey,
  FlowMappingValue,
  End,
};

// `line` counts from 0, as the scanner's lines do.
inline void setEvent(Event* ev, EventType type, int line) {
  ev->reset(type, line + 1);
}

// The parser half: libyaml 0.2.5's parser state machine over FastScanner's
// tokens, with every path that would be a parser error a decline.
struct FastEvents::Impl {
  using St = FastScanner::St;
  static_assert(FastScanner::kDirectEvents <= kLineEvents);

  explicit Impl(ByteSource& source) : scan(source) {}

  St parse(Event* ev);
  // Gives the events of the next line through the scanner's direct lane
  // where the state allows it: false leaves it to the tokens.
  inline bool direct(Event* events, unsigned* count);
  // The direct lane's mode in the current state: false if it has none.
  inline bool directMode(DirectMode* mode) const;
  St node(Event* ev, bool block, bool indentless);
  St emptyScalar(Event* ev, int line) {
    setEvent(ev, EventType::Scalar, line);
    ev->plain = true;
    ev->style = YAML_PLAIN_SCALAR_STYLE;
    return St::Ok;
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
  // The direct lane gave `key:` and holds back its VALUE token.
  bool openKey = false;
  int openLine = 0;
  Step stopped = Step::Event;
};

}  // namespace marlix
