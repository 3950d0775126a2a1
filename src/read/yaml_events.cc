/*
 * Feeds the libyaml parser its input and turns its failures into report texts. The parser pulls
 * bytes through readHandler, which refills a kPiece buffer from the ByteSource, counts the bytes,
 * passes each new piece through the guard and then copies out as much as the parser asked for.
 * drain reads on past where parsing stopped, so that a later read error still comes to light.
 * failureText chooses between a parser that never started, the guard's refusal and the parser's
 * own problem.
 */
#include "read/yaml_events.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "read/yaml_error.h"

namespace marlix {

namespace {

int lineOf(const yaml_mark_t& mark) {
  return static_cast<int>(mark.line) + 1;
}

}  // namespace

Result<std::size_t> StringSource::read(char* buf, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size());
  std::memcpy(buf, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

EventSource::EventSource(ByteSource& source)
    // Not zeroed: the source fills every byte the parser is handed.
    : source_(source), piece_(new char[kPiece]) {
  // If setup fails, ready_ stays false and no handler is set, so advance returns false and
  // failureText reports out of memory.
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
  // A new piece is read only once the last one is used up; one piece can serve several parser
  // requests.
  if (self->pieceAt_ == self->pieceEnd_) {
    // After the end, returning 1 with *got 0 is end of input; a source failure keeps failing on
    // every later call.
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
    // The guard sees each piece before the parser does; returning 0 makes the parser fail, and
    // failureText then prefers guardError_.
    if (Status st = self->guard_.feed({self->piece_.get(), *n}); !st) {
      self->guardError_ = st.error();
      return 0;
    }
    self->pieceAt_ = 0;
    self->pieceEnd_ = *n;
  }
  // With a 100-byte piece and requests of 64, the first call copies 64 and the second copies the
  // remaining 36.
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
  // Reader errors and an incompatible document carry no line number.
  if (parser_.error == YAML_READER_ERROR ||
      problem == "found incompatible YAML document") {
    return "yaml: " + problem;
  }
  return yamlLineError(lineOf(parser_.problem_mark), problem);
}

std::string EventSource::failureText() const {
  if (!ready_)
    return "yaml: out of memory";
  return guardError_.empty() ? problemText() : guardError_;
}

}  // namespace marlix
