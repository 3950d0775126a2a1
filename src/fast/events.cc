#include "fast/events.h"

#include "fast/direct.h"
#include "fast/line_moves.h"
#include "fast/parser.h"

namespace marlix::inline MARLIX_FAST_NS {

FastEvents::FastEvents(ByteSource& source)
    : impl_(std::make_unique<Impl>(source)) {}

FastEvents::~FastEvents() = default;

const std::string& FastEvents::readError() const {
  return impl_->scan.readError();
}

std::uint64_t FastEvents::bytesRead() const {
  return impl_->scan.bytesRead();
}

FastEvents::Step FastEvents::eventsOfNextLine(const Event** ev) {
  if (impl_->stopped != Step::Event)
    return impl_->stopped;
  *ev = events_;
  if (impl_->direct(events_, &pendingEnd_)) {
    pendingAt_ = 1;
    return Step::Event;
  }
  switch (impl_->parse(events_)) {
    case FastScanner::Outcome::Ok:
      return Step::Event;
    case FastScanner::Outcome::Declined:
      impl_->stopped = Step::Declined;
      break;
    case FastScanner::Outcome::Failed:
      impl_->stopped = Step::Failed;
      break;
  }
  return impl_->stopped;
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
  // The moves below are the rows of line_moves.h. The ends of the collections
  // that a less indented line closes go out in one call with the line's own
  // events, as far as they fit, the line read once (bench/fast_path.sh).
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

}  // namespace marlix::inline MARLIX_FAST_NS
