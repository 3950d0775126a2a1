#pragma once

#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "read/directive_guard.h"
#include "run/report.h"

namespace marlix {

// Where the parser's bytes come from, a piece at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buf`: the count, 0 at the end, or the error
  // that ends reading ("read <path>: ...").
  virtual Result<std::size_t> read(char* buf, std::size_t size) = 0;
};

// The whole input in memory, handed out in pieces.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  Result<std::size_t> read(char* buf, std::size_t size) override;

 private:
  std::string_view bytes_;
};

enum class EventType {
  StreamStart,
  StreamEnd,
  DocumentStart,
  DocumentEnd,
  Scalar,
  Alias,
  SequenceStart,
  SequenceEnd,
  MappingStart,
  MappingEnd,
  Unknown,  // an event type the parser should never give
};

// One parser event. The views stay valid until the next event is read.
struct Event {
  EventType type = EventType::StreamEnd;
  int line = 0;             // from 1
  std::string_view anchor;  // the anchor defined, or the alias's name
  std::string_view tag;     // as written, resolved by the parser
  std::string_view text;    // a scalar's text
  bool flow = false;        // a collection in flow style ([...], {...})
  bool plain = false;       // a plain (unquoted, non-block) scalar
  bool badVersion = false;  // a %YAML directive other than 1.1
  // libyaml's style number of a scalar (yaml_scalar_style_t), sequence
  // (yaml_sequence_style_t) or mapping (yaml_mapping_style_t); 0 otherwise.
  std::uint8_t style = 0;

  // Sets every field for an event of `type` on line `line` (from 1), with
  // no anchor, tag, text or style, in place: this runs once per node of the
  // document.
  void reset(EventType type_, int line_) {
    type = type_;
    line = line_;
    anchor = {};
    tag = {};
    text = {};
    flow = false;
    plain = false;
    badVersion = false;
    style = 0;
  }
};

// Owns the libyaml parser and turns its events and failures into Events and
// "yaml: ..." texts. A failure of the source itself is kept apart: it is
// what the whole decode reports, whatever the parser made of the missing
// bytes. Every piece passes a DirectiveGuard before the parser sees it, and
// the guard's refusal is the parser's failure.
class EventSource {
 public:
  explicit EventSource(ByteSource& source);
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource();

  // The next event, or the parser's failure as "yaml: ..." text. Inline:
  // it runs once per event, and the caller's loop keeps it small.
  Status next(Event* ev) {
    if (!advance())
      return Error{failureText()};
    fill(ev);
    return Ok{};
  }

  // Reads the rest of the source without parsing it, so that a read error
  // anywhere in the input is seen.
  void drain();

  // The source's failure, if it failed; empty otherwise.
  const std::string& readError() const { return readError_; }
  // Bytes the source gave so far.
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  static int readHandler(void* self, unsigned char* buf, std::size_t size,
                         std::size_t* got);
  std::string problemText() const;
  // Drops the current event and reads the next one; false when the parser
  // failed (or never started).
  bool advance();
  std::string failureText() const;
  // Sets every field of *ev from the current event.
  void fill(Event* ev) const;

  static constexpr std::size_t kPiece = std::size_t{64} << 10;

  ByteSource& source_;
  std::unique_ptr<char[]> piece_;  // the source is read kPiece bytes at a time
  std::size_t pieceAt_ = 0;
  std::size_t pieceEnd_ = 0;
  yaml_parser_t parser_;
  yaml_event_t event_;
  bool haveEvent_ = false;
  bool ready_ = false;
  bool ended_ = false;  // the source returned its end or failed
  DirectiveGuard guard_;
  std::string guardError_;
  std::string readError_;
  std::uint64_t bytesRead_ = 0;
};

namespace detail {

inline std::string_view eventText(const yaml_char_t* p) {
  return p == nullptr ? std::string_view()
                      : std::string_view(reinterpret_cast<const char*>(p));
}

inline std::string_view eventText(const yaml_char_t* p, std::size_t n) {
  return p == nullptr ? std::string_view()
                      : std::string_view(reinterpret_cast<const char*>(p), n);
}

}  // namespace detail

inline bool EventSource::advance() {
  if (!ready_)
    return false;
  if (haveEvent_) {
    yaml_event_delete(&event_);
    haveEvent_ = false;
  }
  if (yaml_parser_parse(&parser_, &event_) == 0)
    return false;
  haveEvent_ = true;
  return true;
}

inline void EventSource::fill(Event* ev) const {
  const yaml_event_t& e = event_;
  // The type is set below.
  ev->reset(EventType::Unknown, static_cast<int>(e.start_mark.line) + 1);
  switch (e.type) {
    case YAML_STREAM_START_EVENT:
      ev->type = EventType::StreamStart;
      break;
    case YAML_STREAM_END_EVENT:
      ev->type = EventType::StreamEnd;
      break;
    case YAML_DOCUMENT_START_EVENT: {
      ev->type = EventType::DocumentStart;
      const yaml_version_directive_t* v =
          e.data.document_start.version_directive;
      ev->badVersion = v != nullptr && (v->major != 1 || v->minor != 1);
      break;
    }
    case YAML_DOCUMENT_END_EVENT:
      ev->type = EventType::DocumentEnd;
      break;
    case YAML_ALIAS_EVENT:
      ev->type = EventType::Alias;
      ev->anchor = detail::eventText(e.data.alias.anchor);
      break;
    case YAML_SCALAR_EVENT:
      ev->type = EventType::Scalar;
      ev->anchor = detail::eventText(e.data.scalar.anchor);
      ev->tag = detail::eventText(e.data.scalar.tag);
      ev->text = detail::eventText(e.data.scalar.value, e.data.scalar.length);
      ev->plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
      ev->style = static_cast<std::uint8_t>(e.data.scalar.style);
      break;
    case YAML_SEQUENCE_START_EVENT:
      ev->type = EventType::SequenceStart;
      ev->anchor = detail::eventText(e.data.sequence_start.anchor);
      ev->tag = detail::eventText(e.data.sequence_start.tag);
      ev->flow = e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
      ev->style = static_cast<std::uint8_t>(e.data.sequence_start.style);
      break;
    case YAML_SEQUENCE_END_EVENT:
      ev->type = EventType::SequenceEnd;
      break;
    case YAML_MAPPING_START_EVENT:
      ev->type = EventType::MappingStart;
      ev->anchor = detail::eventText(e.data.mapping_start.anchor);
      ev->tag = detail::eventText(e.data.mapping_start.tag);
      ev->flow = e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
      ev->style = static_cast<std::uint8_t>(e.data.mapping_start.style);
      break;
    case YAML_MAPPING_END_EVENT:
      ev->type = EventType::MappingEnd;
      break;
    default:
      // An event type this parser does not know: the composer refuses it.
      ev->type = EventType::Unknown;
      break;
  }
}

}  // namespace marlix
