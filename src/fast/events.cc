#include "fast/events.h"

#include "fast/scan.h"

namespace marlix {

namespace {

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
void setEvent(Event* ev, EventType type, int line) {
  ev->reset(type, line + 1);
}

}  // namespace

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

FastEvents::FastEvents(ByteSource& source)
    : impl_(std::make_unique<Impl>(source)) {}

FastEvents::~FastEvents() = default;

const std::string& FastEvents::readError() const {
  return impl_->scan.readError();
}

std::uint64_t FastEvents::bytesRead() const {
  return impl_->scan.bytesRead();
}

FastEvents::Step FastEvents::nextLine(const Event** ev) {
  if (impl_->stopped != Step::Event)
    return impl_->stopped;
  *ev = events_;
  if (impl_->direct(events_, &pendingEnd_)) {
    pendingAt_ = 1;
    return Step::Event;
  }
  switch (impl_->parse(events_)) {
    case FastScanner::St::Ok:
      return Step::Event;
    case FastScanner::St::Declined:
      impl_->stopped = Step::Declined;
      break;
    case FastScanner::St::Failed:
      impl_->stopped = Step::Failed;
      break;
  }
  return impl_->stopped;
}

FastEvents::Impl::St FastEvents::Impl::node(Event* ev, bool block,
                                            bool indentless) {
  const Token* t = nullptr;
  if (St st = scan.peek(&t); st != St::Ok)
    return st;
  if (t->type == Tok::Alias) {
    state = pop();
    setEvent(ev, EventType::Alias, t->line);
    ev->anchor = scan.text(*t);
    scan.skip();
    return St::Ok;
  }
  const int line = t->line;
  bool anchored = false;
  if (t->type == Tok::Anchor) {
    anchor.assign(scan.text(*t));
    anchored = true;
    scan.skip();
    if (St st = scan.peek(&t); st != St::Ok)
      return st;
  }
  EventType type = EventType::Unknown;
  bool flow = false;
  if (indentless && t->type == Tok::BlockEntry) {
    state = State::IndentlessSequenceEntry;
    type = EventType::SequenceStart;
  } else if (t->type == Tok::Scalar) {
    state = pop();
    setEvent(ev, EventType::Scalar, line);
    ev->text = scan.text(*t);
    ev->style = t->style;
    ev->plain = t->style == YAML_PLAIN_SCALAR_STYLE;
    if (anchored)
      ev->anchor = anchor;
    scan.skip();
    return St::Ok;
  } else if (t->type == Tok::FlowSequenceStart) {
    state = State::FlowSequenceFirstEntry;
    type = EventType::SequenceStart;
    flow = true;
  } else if (t->type == Tok::FlowMappingStart) {
    state = State::FlowMappingFirstKey;
    type = EventType::MappingStart;
    flow = true;
  } else if (block && t->type == Tok::BlockSequenceStart) {
    state = State::BlockSequenceFirstEntry;
    type = EventType::SequenceStart;
  } else if (block && t->type == Tok::BlockMappingStart) {
    state = State::BlockMappingFirstKey;
    type = EventType::MappingStart;
  } else if (anchored) {
    state = pop();
    emptyScalar(ev, line);
    ev->anchor = anchor;
    return St::Ok;
  } else {
    return St::Declined;
  }
  setEvent(ev, type, line);
  ev->flow = flow;
  // yaml_sequence_style_t and yaml_mapping_style_t: 1 block, 2 flow.
  ev->style = flow ? 2 : 1;
  if (anchored)
    ev->anchor = anchor;
  return St::Ok;
}

inline bool FastEvents::Impl::directMode(DirectMode* mode) const {
  switch (state) {
    case State::BlockMappingKey:
      *mode = DirectMode::MappingKey;
      return true;
    case State::BlockMappingValue:
      *mode = DirectMode::NestedKey;
      return openKey;
    case State::BlockSequenceEntry:
      *mode = DirectMode::SequenceEntry;
      return true;
    case State::IndentlessSequenceEntry:
      *mode = DirectMode::IndentlessEntry;
      return true;
    default:
      return false;
  }
}

inline bool FastEvents::Impl::direct(Event* events, unsigned* count) {
  DirectMode mode = DirectMode::MappingKey;
  if (!directMode(&mode))
    return false;
  LineWindow::Line ln;
  if (!scan.directLine(&ln) || !scan.directTake(mode, ln, events, &shape)) {
    if (openKey) {
      openKey = false;
      scan.queueValue(openLine);
    }
    return false;
  }
  openKey = false;
  // The ends of the collections that a less indented line closes go out in
  // one call with the line's own events, as far as they fit, the line read
  // once: 2 MB preset, event source 34.61 M instructions against 35.79 M
  // with a call for each end (real1m 19.20 M against 19.60 M).
  unsigned n = 0;
  while (shape.kind == DirectLine::Kind::Close) {
    state = pop();
    ++n;
    if (n + kLineEvents > kEvents || !directMode(&mode) ||
        !scan.directTake(mode, ln, events + n, &shape)) {
      *count = n;
      return true;
    }
  }
  *count = n + shape.events;
  if (shape.startsSequence) {
    states.push_back(State::BlockMappingKey);
    state = shape.indentless ? State::IndentlessSequenceEntry
                             : State::BlockSequenceEntry;
  }
  if (shape.kind == DirectLine::Kind::Item)
    return true;
  if (shape.opens) {
    // What follows the mapping: the rest of the mapping whose key opened
    // it, or of the sequence it is an entry of.
    states.push_back(state == State::BlockMappingValue ? State::BlockMappingKey
                                                       : state);
  }
  if (shape.kind == DirectLine::Kind::Open) {
    state = State::BlockMappingValue;
    openKey = true;
    openLine = scan.lineOfDirect();
    return true;
  }
  state = State::BlockMappingKey;
  return true;
}

FastEvents::Impl::St FastEvents::Impl::parse(Event* ev) {
  const Token* t = nullptr;
  bool first = false;
  switch (state) {
    case State::StreamStart:
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      setEvent(ev, EventType::StreamStart, t->line);
      scan.skip();
      state = State::ImplicitDocumentStart;
      return St::Ok;
    case State::ImplicitDocumentStart:
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type == Tok::StreamEnd)
        return St::Declined;  // no document at all: libyaml's
      states.push_back(State::DocumentEnd);
      state = State::BlockNode;
      setEvent(ev, EventType::DocumentStart, t->line);
      return St::Ok;
    case State::DocumentEnd:
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      // Only the end of the stream may follow: a decode stops at the end of
      // its document, and libyaml may refuse bytes after it (its reader
      // checks ahead) or fail to read them.
      if (t->type != Tok::StreamEnd)
        return St::Declined;
      state = State::DocumentStart;
      setEvent(ev, EventType::DocumentEnd, t->line);
      return St::Ok;
    case State::DocumentStart:
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type != Tok::StreamEnd)
        return St::Declined;
      state = State::End;
      setEvent(ev, EventType::StreamEnd, t->line);
      scan.skip();
      return St::Ok;
    case State::End:
      return St::Declined;
    case State::BlockNode:
      return node(ev, true, false);

    case State::BlockSequenceFirstEntry:
      scan.skip();
      [[fallthrough]];
    case State::BlockSequenceEntry: {
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type == Tok::BlockEntry) {
        const int line = t->line;
        scan.skip();
        if (St st = scan.peek(&t); st != St::Ok)
          return st;
        if (t->type != Tok::BlockEntry && t->type != Tok::BlockEnd) {
          states.push_back(State::BlockSequenceEntry);
          return node(ev, true, false);
        }
        state = State::BlockSequenceEntry;
        return emptyScalar(ev, line);
      }
      if (t->type != Tok::BlockEnd)
        return St::Declined;
      state = pop();
      setEvent(ev, EventType::SequenceEnd, t->line);
      scan.skip();
      return St::Ok;
    }

    case State::IndentlessSequenceEntry: {
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type == Tok::BlockEntry) {
        const int line = t->line;
        scan.skip();
        if (St st = scan.peek(&t); st != St::Ok)
          return st;
        if (t->type != Tok::BlockEntry && t->type != Tok::Key &&
            t->type != Tok::Value && t->type != Tok::BlockEnd) {
          states.push_back(State::IndentlessSequenceEntry);
          return node(ev, true, false);
        }
        state = State::IndentlessSequenceEntry;
        return emptyScalar(ev, line);
      }
      state = pop();
      setEvent(ev, EventType::SequenceEnd, t->line);
      return St::Ok;
    }

    case State::BlockMappingFirstKey:
      scan.skip();
      [[fallthrough]];
    case State::BlockMappingKey: {
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type == Tok::Key) {
        const int line = t->line;
        scan.skip();
        if (St st = scan.peek(&t); st != St::Ok)
          return st;
        if (t->type != Tok::Key && t->type != Tok::Value &&
            t->type != Tok::BlockEnd) {
          states.push_back(State::BlockMappingValue);
          return node(ev, true, true);
        }
        state = State::BlockMappingValue;
        return emptyScalar(ev, line);
      }
      if (t->type != Tok::BlockEnd)
        return St::Declined;
      state = pop();
      setEvent(ev, EventType::MappingEnd, t->line);
      scan.skip();
      return St::Ok;
    }

    case State::BlockMappingValue: {
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type == Tok::Value) {
        const int line = t->line;
        scan.skip();
        if (St st = scan.peek(&t); st != St::Ok)
          return st;
        if (t->type != Tok::Key && t->type != Tok::Value &&
            t->type != Tok::BlockEnd) {
          states.push_back(State::BlockMappingKey);
          return node(ev, true, true);
        }
        state = State::BlockMappingKey;
        return emptyScalar(ev, line);
      }
      state = State::BlockMappingKey;
      return emptyScalar(ev, t->line);
    }

    case State::FlowSequenceFirstEntry:
      scan.skip();
      first = true;
      [[fallthrough]];
    case State::FlowSequenceEntry: {
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type != Tok::FlowSequenceEnd) {
        if (!first) {
          if (t->type != Tok::FlowEntry)
            return St::Declined;
          scan.skip();
          if (St st = scan.peek(&t); st != St::Ok)
            return st;
        }
        if (t->type == Tok::Key)
          return St::Declined;
        if (t->type != Tok::FlowSequenceEnd) {
          states.push_back(State::FlowSequenceEntry);
          return node(ev, false, false);
        }
      }
      state = pop();
      setEvent(ev, EventType::SequenceEnd, t->line);
      scan.skip();
      return St::Ok;
    }

    case State::FlowMappingFirstKey:
      scan.skip();
      first = true;
      [[fallthrough]];
    case State::FlowMappingKey: {
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type != Tok::FlowMappingEnd) {
        if (!first) {
          if (t->type != Tok::FlowEntry)
            return St::Declined;
          scan.skip();
          if (St st = scan.peek(&t); st != St::Ok)
            return st;
        }
        if (t->type != Tok::Key)
          return St::Declined;  // a key without a value, or a stray token
        scan.skip();
        if (St st = scan.peek(&t); st != St::Ok)
          return st;
        if (t->type != Tok::Value && t->type != Tok::FlowEntry &&
            t->type != Tok::FlowMappingEnd) {
          states.push_back(State::FlowMappingValue);
          return node(ev, false, false);
        }
        state = State::FlowMappingValue;
        return emptyScalar(ev, t->line);
      }
      state = pop();
      setEvent(ev, EventType::MappingEnd, t->line);
      scan.skip();
      return St::Ok;
    }

    case State::FlowMappingValue: {
      if (St st = scan.peek(&t); st != St::Ok)
        return st;
      if (t->type == Tok::Value) {
        scan.skip();
        if (St st = scan.peek(&t); st != St::Ok)
          return st;
        if (t->type != Tok::FlowEntry && t->type != Tok::FlowMappingEnd) {
          states.push_back(State::FlowMappingKey);
          return node(ev, false, false);
        }
      }
      state = State::FlowMappingKey;
      return emptyScalar(ev, t->line);
    }
  }
  return St::Declined;
}

bool fastEventsAvailable() {
#if defined(MARLIX_FAST_PATH) && MARLIX_FAST_PATH
  int major = 0;
  int minor = 0;
  int patch = 0;
  yaml_get_version(&major, &minor, &patch);
  return major == 0 && minor == 2 && patch == 5;
#else
  return false;
#endif
}

}  // namespace marlix
