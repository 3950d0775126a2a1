#include "fast_events.h"

namespace marlix {

FastEvents::FastEvents(ByteSource& source) : source_(source) {}

FastEvents::~FastEvents() = default;

// Declines every document until the scanner is written.
FastEvents::Step FastEvents::next(Event* /*ev*/) { return Step::Declined; }

bool fastEventsAvailable() { return false; }

}  // namespace marlix
