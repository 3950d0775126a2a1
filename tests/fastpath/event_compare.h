#pragma once

// Compares the events of FastEvents with libyaml's for one document. The
// fast source must give exactly libyaml's whole stream (every field of every
// event) where libyaml succeeds, or decline; the events it gives before a
// decline must equal libyaml's at the same positions, as far as libyaml got.
// Past the point where libyaml fails it must decline before it ends a
// document: the decode stops at the first document's end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fast/events.h"
#include "read/yaml_events.h"

namespace marlix::fastproof {

// An Event whose texts it owns.
struct OwnedEvent {
  EventType type = EventType::StreamEnd;
  int line = 0;
  std::string anchor;
  std::string tag;
  std::string text;
  bool flow = false;
  bool plain = false;
  bool badVersion = false;
  std::uint8_t style = 0;
};

OwnedEvent own(const Event& ev);
bool sameEvent(const OwnedEvent& a, const OwnedEvent& b);
// One line, every field, texts quoted with C escapes.
std::string describe(const OwnedEvent& ev);

// libyaml's events for a document, up to its stream end or its failure.
struct Reference {
  std::vector<OwnedEvent> events;
  bool ok = false;    // the stream ended without a failure
  std::string error;  // the failure's text otherwise
};
Reference libyamlEvents(std::string_view doc);

enum class Verdict {
  Identical,  // the fast source gave libyaml's whole stream
  Declined,   // it declined, every event before agreeing
  Difference,
};

struct Comparison {
  Verdict verdict = Verdict::Difference;
  std::size_t fastEvents = 0;  // events the fast source gave
  std::string detail;          // for a difference: what differs, where
};

// The fast source's steps, one call each.
using FastStep = std::function<FastEvents::Step(Event*)>;

// `limit` bounds the events taken where libyaml failed, so that a source
// that never ends is a difference rather than a hang.
Comparison compareStreams(const Reference& ref, const FastStep& next,
                          std::size_t limit);

// libyaml's events against FastEvents', both reading `doc` through a
// StringSource.
Comparison compareDocument(std::string_view doc);

// libyaml's events (of `doc`) against those of FastEvents reading `source`.
Comparison compareWith(const Reference& ref, std::string_view doc,
                       ByteSource& source);

// FastEvents reading `doc` from a source whose reads fail from byte
// `failAt` on (kFaultText): it must give libyaml's events as far as both
// get, then decline or fail with the source's text, never end the document.
Comparison compareFailing(const Reference& ref, std::string_view doc,
                          std::size_t failAt);

inline constexpr std::string_view kFaultText =
    "read doc.yaml: input/output error";

// The bytes in pieces of 1 to `most` bytes each, their sizes drawn from
// `seed`: reads that stop anywhere, in a line, a character or an escape.
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string_view bytes, std::size_t most, std::uint64_t seed)
      : bytes_(bytes), most_(most == 0 ? 1 : most), state_(seed) {}
  Result<std::size_t> read(char* buf, std::size_t size) override;

 private:
  std::string_view bytes_;
  std::size_t most_;
  std::uint64_t state_;
};

const char* typeName(EventType type);

}  // namespace marlix::fastproof
