#include "fast/parser.h"

namespace marlix {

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

}  // namespace marlix
