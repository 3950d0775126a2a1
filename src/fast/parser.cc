/*
 * Turns the tokens of scan into events, one per call of parse, for a single document of block and
 * flow collections, scalars, anchors and aliases. parse switches on state, peeks a token, and then
 * either emits an event itself or pushes the state to come back to onto states and lets node emit
 * the next node. node ends a node with pop or, for a collection, sets the collection's first-entry
 * state. Any outcome other than Ok from scan.peek is passed on unchanged, and every token order
 * not handled here returns Declined with no event set.
 */
#include "fast/parser.h"

namespace marlix::inline MARLIX_FAST_NS {

// Emits an alias, a scalar or a collection start, after an optional anchor; block allows block
// collections, and indentless allows a sequence whose entries are not wrapped in
// BlockSequenceStart.
FastEvents::Impl::Outcome FastEvents::Impl::node(Event* ev, bool block,
                                                 bool indentless) {
  const Token* t = nullptr;
  if (Outcome st = scan.peek(&t); st != Outcome::Ok)
    return st;
  if (t->type == TokenType::Alias) {
    // An alias or a scalar is a whole node, so the state pushed by the caller comes back right
    // away.
    state = pop();
    setEvent(ev, EventType::Alias, t->line);
    ev->anchor = scan.text(*t);
    scan.skip();
    return Outcome::Ok;
  }
  const int line = t->line;
  bool anchored = false;
  if (t->type == TokenType::Anchor) {
    // Kept in anchor before skip, so that it still holds the anchor name once the next token has
    // been peeked.
    anchor.assign(scan.text(*t));
    anchored = true;
    scan.skip();
    if (Outcome st = scan.peek(&t); st != Outcome::Ok)
      return st;
  }
  EventType type = EventType::Unknown;
  bool flow = false;
  // The BlockEntry is not skipped here, because IndentlessSequenceEntry reads it as the first
  // entry.
  if (indentless && t->type == TokenType::BlockEntry) {
    state = State::IndentlessSequenceEntry;
    type = EventType::SequenceStart;
  } else if (t->type == TokenType::Scalar) {
    state = pop();
    setEvent(ev, EventType::Scalar, line);
    ev->text = scan.text(*t);
    ev->style = t->style;
    ev->plain = t->style == YAML_PLAIN_SCALAR_STYLE;
    if (anchored)
      ev->anchor = anchor;
    scan.skip();
    return Outcome::Ok;
  } else if (t->type == TokenType::FlowSequenceStart) {
    state = State::FlowSequenceFirstEntry;
    type = EventType::SequenceStart;
    flow = true;
  } else if (t->type == TokenType::FlowMappingStart) {
    state = State::FlowMappingFirstKey;
    type = EventType::MappingStart;
    flow = true;
  } else if (block && t->type == TokenType::BlockSequenceStart) {
    state = State::BlockSequenceFirstEntry;
    type = EventType::SequenceStart;
  } else if (block && t->type == TokenType::BlockMappingStart) {
    state = State::BlockMappingFirstKey;
    type = EventType::MappingStart;
  } else if (anchored) {
    state = pop();
    emptyScalar(ev, line);
    ev->anchor = anchor;
    return Outcome::Ok;
  } else {
    return Outcome::Declined;
  }
  setEvent(ev, type, line);
  ev->flow = flow;
  // yaml_sequence_style_t and yaml_mapping_style_t: 1 block, 2 flow.
  ev->style = flow ? 2 : 1;
  if (anchored)
    ev->anchor = anchor;
  return Outcome::Ok;
}

// For "a: b", states holds DocumentEnd, the start token leads to BlockMappingFirstKey, Key pushes
// BlockMappingValue for scalar a, Value pushes BlockMappingKey for scalar b, and BlockEnd emits
// MappingEnd and pops to DocumentEnd.
FastEvents::Impl::Outcome FastEvents::Impl::parse(Event* ev) {
  const Token* t = nullptr;
  bool first = false;
  switch (state) {
    case State::StreamStart:
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      setEvent(ev, EventType::StreamStart, t->line);
      scan.skip();
      state = State::ImplicitDocumentStart;
      return Outcome::Ok;
    // The token is not skipped, since the document start is implicit; it opens the root node in
    // BlockNode.
    case State::ImplicitDocumentStart:
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type == TokenType::StreamEnd)
        return Outcome::Declined;  // no document at all: libyaml's
      states.push_back(State::DocumentEnd);
      state = State::BlockNode;
      setEvent(ev, EventType::DocumentStart, t->line);
      return Outcome::Ok;
    case State::DocumentEnd:
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      // Only the end of the stream may follow: a decode stops at the end of
      // its document, and libyaml may refuse bytes after it (its reader
      // checks ahead) or fail to read them.
      if (t->type != TokenType::StreamEnd)
        return Outcome::Declined;
      // StreamEnd is still left unskipped, so DocumentStart sees it again, skips it and emits
      // StreamEnd.
      state = State::DocumentStart;
      setEvent(ev, EventType::DocumentEnd, t->line);
      return Outcome::Ok;
    case State::DocumentStart:
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type != TokenType::StreamEnd)
        return Outcome::Declined;
      state = State::End;
      setEvent(ev, EventType::StreamEnd, t->line);
      scan.skip();
      return Outcome::Ok;
    case State::End:
      return Outcome::Declined;
    case State::BlockNode:
      return node(ev, true, false);

    case State::BlockSequenceFirstEntry:
      scan.skip();
      [[fallthrough]];
    case State::BlockSequenceEntry: {
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type == TokenType::BlockEntry) {
        const int line = t->line;
        scan.skip();
        if (Outcome st = scan.peek(&t); st != Outcome::Ok)
          return st;
        // A dash directly followed by another dash or by the end of the block has an empty scalar
        // as its entry, on the dash's line.
        if (t->type != TokenType::BlockEntry &&
            t->type != TokenType::BlockEnd) {
          states.push_back(State::BlockSequenceEntry);
          return node(ev, true, false);
        }
        state = State::BlockSequenceEntry;
        return emptyScalar(ev, line);
      }
      if (t->type != TokenType::BlockEnd)
        return Outcome::Declined;
      state = pop();
      setEvent(ev, EventType::SequenceEnd, t->line);
      scan.skip();
      return Outcome::Ok;
    }

    case State::IndentlessSequenceEntry: {
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type == TokenType::BlockEntry) {
        const int line = t->line;
        scan.skip();
        if (Outcome st = scan.peek(&t); st != Outcome::Ok)
          return st;
        if (t->type != TokenType::BlockEntry && t->type != TokenType::Key &&
            t->type != TokenType::Value && t->type != TokenType::BlockEnd) {
          states.push_back(State::IndentlessSequenceEntry);
          return node(ev, true, false);
        }
        state = State::IndentlessSequenceEntry;
        return emptyScalar(ev, line);
      }
      // Any token other than a dash ends an indentless sequence and is not skipped, because it
      // belongs to the enclosing mapping.
      state = pop();
      setEvent(ev, EventType::SequenceEnd, t->line);
      return Outcome::Ok;
    }

    case State::BlockMappingFirstKey:
      scan.skip();
      [[fallthrough]];
    case State::BlockMappingKey: {
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type == TokenType::Key) {
        const int line = t->line;
        scan.skip();
        if (Outcome st = scan.peek(&t); st != Outcome::Ok)
          return st;
        // A key with no node before its ':', its next key or the block end is an empty scalar, on
        // the key's line.
        if (t->type != TokenType::Key && t->type != TokenType::Value &&
            t->type != TokenType::BlockEnd) {
          states.push_back(State::BlockMappingValue);
          return node(ev, true, true);
        }
        state = State::BlockMappingValue;
        return emptyScalar(ev, line);
      }
      if (t->type != TokenType::BlockEnd)
        return Outcome::Declined;
      state = pop();
      setEvent(ev, EventType::MappingEnd, t->line);
      scan.skip();
      return Outcome::Ok;
    }

    case State::BlockMappingValue: {
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type == TokenType::Value) {
        const int line = t->line;
        scan.skip();
        if (Outcome st = scan.peek(&t); st != Outcome::Ok)
          return st;
        if (t->type != TokenType::Key && t->type != TokenType::Value &&
            t->type != TokenType::BlockEnd) {
          states.push_back(State::BlockMappingKey);
          return node(ev, true, true);
        }
        state = State::BlockMappingKey;
        return emptyScalar(ev, line);
      }
      // A key without a ':' gets an empty scalar as its value, on the line of the token that
      // follows it.
      state = State::BlockMappingKey;
      return emptyScalar(ev, t->line);
    }

    case State::FlowSequenceFirstEntry:
      scan.skip();
      // first spares the first entry from needing a FlowEntry before it; every later entry needs
      // one, or the sequence must end.
      first = true;
      [[fallthrough]];
    case State::FlowSequenceEntry: {
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type != TokenType::FlowSequenceEnd) {
        if (!first) {
          if (t->type != TokenType::FlowEntry)
            return Outcome::Declined;
          scan.skip();
          if (Outcome st = scan.peek(&t); st != Outcome::Ok)
            return st;
        }
        // A Key inside a flow sequence, a single-pair mapping, is declined.
        if (t->type == TokenType::Key)
          return Outcome::Declined;
        if (t->type != TokenType::FlowSequenceEnd) {
          states.push_back(State::FlowSequenceEntry);
          return node(ev, false, false);
        }
      }
      state = pop();
      setEvent(ev, EventType::SequenceEnd, t->line);
      scan.skip();
      return Outcome::Ok;
    }

    case State::FlowMappingFirstKey:
      scan.skip();
      first = true;
      [[fallthrough]];
    case State::FlowMappingKey: {
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type != TokenType::FlowMappingEnd) {
        if (!first) {
          if (t->type != TokenType::FlowEntry)
            return Outcome::Declined;
          scan.skip();
          if (Outcome st = scan.peek(&t); st != Outcome::Ok)
            return st;
        }
        // A flow mapping entry must begin with a Key token, so "{a}" is handled only if the
        // scanner gives "a" a Key token.
        if (t->type != TokenType::Key)
          return Outcome::Declined;  // a key without a value, or a stray token
        scan.skip();
        if (Outcome st = scan.peek(&t); st != Outcome::Ok)
          return st;
        if (t->type != TokenType::Value && t->type != TokenType::FlowEntry &&
            t->type != TokenType::FlowMappingEnd) {
          states.push_back(State::FlowMappingValue);
          return node(ev, false, false);
        }
        state = State::FlowMappingValue;
        // The empty key takes the line of the token after Key, unlike the block case, which uses
        // the key's own line.
        return emptyScalar(ev, t->line);
      }
      state = pop();
      setEvent(ev, EventType::MappingEnd, t->line);
      scan.skip();
      return Outcome::Ok;
    }

    case State::FlowMappingValue: {
      if (Outcome st = scan.peek(&t); st != Outcome::Ok)
        return st;
      if (t->type == TokenType::Value) {
        scan.skip();
        if (Outcome st = scan.peek(&t); st != Outcome::Ok)
          return st;
        if (t->type != TokenType::FlowEntry &&
            t->type != TokenType::FlowMappingEnd) {
          states.push_back(State::FlowMappingKey);
          return node(ev, false, false);
        }
      }
      // With no Value, or a Value followed by ',' or '}', the value is an empty scalar and the
      // token is left for FlowMappingKey.
      state = State::FlowMappingKey;
      return emptyScalar(ev, t->line);
    }
  }
  // Reached only for a state value that no case names.
  return Outcome::Declined;
}

}  // namespace marlix::inline MARLIX_FAST_NS
