#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fast/kernel_choice.h"
#include "read/yaml_events.h"

namespace marlix::inline MARLIX_FAST_NS {

// A YAML event source of marlix's own for the block-style YAML that API
// documents are made of. It either gives exactly the events libyaml 0.2.5
// gives for the same bytes (type, line, style, anchor, tag, text) or it
// declines, as soon as it meets anything it does not transcribe with
// certainty; the caller then decodes the document again from its first byte
// with libyaml, which decides every error.
//
// How it is proved against libyaml (event_diff, the corners, the findings,
// the fuzzer) is in tests/fastpath/README.md. A new line shape of the line
// path needs its row in line_moves.h, its example in direct_test.cc, and the
// shape in the document generator (tests/fastpath/doc_gen.cc) too, so that
// event_diff meets it in every surrounding.
class FastEvents {
 public:
  explicit FastEvents(ByteSource& source);
  FastEvents(const FastEvents&) = delete;
  FastEvents& operator=(const FastEvents&) = delete;
  ~FastEvents();

  enum class Step {
    Event,     // *ev holds the next event; its views stay valid until the next
               // call
    Declined,  // the input leaves the transcribed subset: use libyaml instead
    Failed,    // the source failed: readError() holds its text
  };
  // The next event, handed out in place: *ev points at it, and it and its
  // views stay valid until the next call.
  Step next(const Event** ev) {
    // The events after the first of a line the line path read, handed
    // out inline (bench/fast_path.sh).
    if (pendingAt_ < pendingEnd_) {
      *ev = &events_[pendingAt_++];
      return Step::Event;
    }
    return eventsOfNextLine(ev);
  }
  // The same, copied into *ev.
  Step next(Event* ev) {
    const Event* at = nullptr;
    const Step step = next(&at);
    if (step == Step::Event)
      *ev = *at;
    return step;
  }

  const std::string& readError() const;
  std::uint64_t bytesRead() const;

 private:
  Step eventsOfNextLine(const Event** ev);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  // The events of the line read last, events_[pendingAt_, pendingEnd_) not
  // handed out yet, handed out in place (bench/fast_path.sh).
  // At most kLineEvents events for a line of the line path, after the
  // ends of the collections it closes.
  static constexpr unsigned kLineEvents = 8;
  static constexpr unsigned kEvents = 16;
  Event events_[kEvents];
  unsigned pendingAt_ = 0;
  unsigned pendingEnd_ = 0;
};

// Whether the linked libyaml is the version whose behaviour FastEvents
// transcribes (and the build has the fast path on).
bool fastEventsAvailable();

}  // namespace marlix::inline MARLIX_FAST_NS
