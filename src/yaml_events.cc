/*
 * Adapts libyaml to the decoder. EventSource gives the parser its input through readHandler, which
 * pulls 64 KiB pieces from a ByteSource, counts their bytes and passes each one through the
 * DirectiveGuard before the parser sees it. next() turns each libyaml event into an Event whose
 * views point into the event the parser owns, so they stay valid until the following next() frees
 * it. drain() reads whatever input is left after parsing stops. StringSource hands out an
 * in-memory buffer the same way.
 */
#include "yaml_events.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "yaml_error.h"

namespace marlix {

namespace {

// A missing anchor or tag arrives as a null pointer and becomes an empty view. The length form is
// used for scalar values, whose text may contain NUL bytes.
std::string_view viewOf(const yaml_char_t* p, std::size_t n) {
  return p == nullptr ? std::string_view()
                      : std::string_view(reinterpret_cast<const char*>(p), n);
}

std::string_view viewOf(const yaml_char_t* p) {
  return p == nullptr ? std::string_view()
                      : std::string_view(reinterpret_cast<const char*>(p));
}

// libyaml counts lines from 0 and Events count from 1, so a mark on the first line gives 1.
int lineOf(const yaml_mark_t& mark) {
  return static_cast<int>(mark.line) + 1;
}

}  // namespace

// Hands out at most the bytes that remain. Once the buffer is used up it returns 0, which readers
// take as the end.
Result<std::size_t> StringSource::read(char* buf, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size());
  std::memcpy(buf, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

EventSource::EventSource(ByteSource& source)
    : source_(source), piece_(std::make_unique<char[]>(kPiece)) {
  // If initialisation fails, no input is set and next() reports out of memory. The destructor then
  // skips yaml_parser_delete.
  ready_ = yaml_parser_initialize(&parser_) != 0;
  if (ready_)
    yaml_parser_set_input(&parser_, &EventSource::readHandler, this);
}

EventSource::~EventSource() {
  if (haveEvent_)
    yaml_event_delete(&event_);
  if (ready_)
    yaml_parser_delete(&parser_);
}

int EventSource::readHandler(void* data, unsigned char* buf, std::size_t size,
                             std::size_t* got) {
  auto* self = static_cast<EventSource*>(data);
  *got = 0;
  // The source is read again only when the current piece is used up. libyaml may ask for fewer
  // bytes than a piece holds, so one piece can serve several calls.
  if (self->pieceAt_ == self->pieceEnd_) {
    // After the end, returning 1 with *got of 0 tells libyaml the input is over. Returning 0 makes
    // the parse fail when a read error was recorded.
    if (self->ended_)
      return self->readError_.empty() ? 1 : 0;
    auto n = self->source_.read(self->piece_.get(), kPiece);
    if (!n) {
      self->readError_ = n.error();
      self->ended_ = true;
      return 0;
    }
    if (*n == 0) {
      self->ended_ = true;
      return 1;
    }
    self->bytesRead_ += *n;
    // A refused piece never reaches the parser. Returning 0 makes the parse fail, and next() then
    // reports guardError_ instead of the parser's problem.
    if (Status st = self->guard_.feed({self->piece_.get(), *n}); !st) {
      self->guardError_ = st.error();
      return 0;
    }
    self->pieceAt_ = 0;
    self->pieceEnd_ = *n;
  }
  const std::size_t n = std::min(size, self->pieceEnd_ - self->pieceAt_);
  std::memcpy(buf, self->piece_.get() + self->pieceAt_, n);
  self->pieceAt_ += n;
  *got = n;
  return 1;
}

void EventSource::drain() {
  if (ended_)
    return;
  for (;;) {
    auto n = source_.read(piece_.get(), kPiece);
    if (!n) {
      readError_ = n.error();
      break;
    }
    if (*n == 0)
      break;
    // Drained bytes still count, so bytesRead() covers the whole source.
    bytesRead_ += *n;
  }
  ended_ = true;
}

// Syntax and encoding errors, as the run reports them.
std::string EventSource::problemText() const {
  if (parser_.error == YAML_MEMORY_ERROR)
    return "yaml: out of memory";
  std::string problem = parser_.problem != nullptr
                            ? parser_.problem
                            : "unknown problem parsing YAML content";
  // Reader errors and the incompatible-version problem are reported without a line number.
  if (parser_.error == YAML_READER_ERROR ||
      problem == "found incompatible YAML document") {
    return "yaml: " + problem;
  }
  return yamlLineError(lineOf(parser_.problem_mark), problem);
}

Status EventSource::next(Event* ev) {
  if (!ready_)
    return Error{"yaml: out of memory"};
  // The previous event is freed only here, which is what keeps the last Event's views valid until
  // this call.
  if (haveEvent_) {
    yaml_event_delete(&event_);
    haveEvent_ = false;
  }
  if (yaml_parser_parse(&parser_, &event_) == 0)
    return Error{guardError_.empty() ? problemText() : guardError_};
  haveEvent_ = true;
  const yaml_event_t& e = event_;
  // Every field is set for every event, without building a temporary: this
  // runs once per node of the document.
  ev->line = lineOf(e.start_mark);
  ev->anchor = {};
  ev->tag = {};
  ev->text = {};
  ev->flow = false;
  ev->plain = false;
  ev->badVersion = false;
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
      // Only a %YAML directive that is present and not 1.1 sets the flag. For example, %YAML 1.2
      // has minor 2, so the flag is set.
      ev->badVersion = v != nullptr && (v->major != 1 || v->minor != 1);
      break;
    }
    case YAML_DOCUMENT_END_EVENT:
      ev->type = EventType::DocumentEnd;
      break;
    case YAML_ALIAS_EVENT:
      ev->type = EventType::Alias;
      ev->anchor = viewOf(e.data.alias.anchor);
      break;
    case YAML_SCALAR_EVENT:
      ev->type = EventType::Scalar;
      ev->anchor = viewOf(e.data.scalar.anchor);
      ev->tag = viewOf(e.data.scalar.tag);
      ev->text = viewOf(e.data.scalar.value, e.data.scalar.length);
      ev->plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
      break;
    case YAML_SEQUENCE_START_EVENT:
      ev->type = EventType::SequenceStart;
      ev->anchor = viewOf(e.data.sequence_start.anchor);
      ev->tag = viewOf(e.data.sequence_start.tag);
      ev->flow = e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
      break;
    case YAML_SEQUENCE_END_EVENT:
      ev->type = EventType::SequenceEnd;
      break;
    case YAML_MAPPING_START_EVENT:
      ev->type = EventType::MappingStart;
      ev->anchor = viewOf(e.data.mapping_start.anchor);
      ev->tag = viewOf(e.data.mapping_start.tag);
      ev->flow = e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
      break;
    case YAML_MAPPING_END_EVENT:
      ev->type = EventType::MappingEnd;
      break;
    default:
      return Error{"yaml: unexpected event"};
  }
  return Ok{};
}

}  // namespace marlix
