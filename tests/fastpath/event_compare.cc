/*
 * Runs FastEvents and libyaml's EventSource over the same YAML bytes and judges whether the fast
 * events agree. libyamlEvents copies libyaml's events into a Reference: the owned events plus
 * either success or the failure text. compareStreams then pulls fast events one step at a time and
 * compares each with the reference at the same position, field by field. The result is Identical,
 * Declined or Difference, and a difference carries a one-line text built from where and describe.
 * compareWith and compareDocument set the event limit from the document size, and compareFailing
 * repeats the walk over a source whose reads fail.
 */
#include "event_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace marlix::fastproof {

namespace {

// Wraps `s` in double quotes and escapes the quote, the backslash, newline, tab, other control
// bytes and DEL, the last two as \xHH. Bytes from 0x80 up pass through unchanged because `c` is
// unsigned. For example, a, then byte 0x01, then " becomes "a\x01\"".
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      // Eight bytes hold the four characters of \xHH and the terminating NUL.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// The parts one after the other.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts)
    out += p;
  return out;
}

// "event N: ", made only for a difference.
std::string where(std::size_t i) {
  // For example, where(3) gives "event 3: ".
  return cat({"event ", std::to_string(i), ": "});
}

}  // namespace

// Unknown, and any value the switch does not list, falls through to "Unknown".
const char* typeName(EventType type) {
  switch (type) {
    case EventType::StreamStart:
      return "StreamStart";
    case EventType::StreamEnd:
      return "StreamEnd";
    case EventType::DocumentStart:
      return "DocumentStart";
    case EventType::DocumentEnd:
      return "DocumentEnd";
    case EventType::Scalar:
      return "Scalar";
    case EventType::Alias:
      return "Alias";
    case EventType::SequenceStart:
      return "SequenceStart";
    case EventType::SequenceEnd:
      return "SequenceEnd";
    case EventType::MappingStart:
      return "MappingStart";
    case EventType::MappingEnd:
      return "MappingEnd";
    case EventType::Unknown:
      break;
  }
  return "Unknown";
}

// The OwnedEvent keeps its own strings, so it stays valid after the source is asked for its next
// event.
OwnedEvent own(const Event& ev) {
  OwnedEvent o;
  o.type = ev.type;
  o.line = ev.line;
  o.anchor = ev.anchor;
  o.tag = ev.tag;
  o.text = ev.text;
  o.flow = ev.flow;
  o.plain = ev.plain;
  o.badVersion = ev.badVersion;
  o.style = ev.style;
  return o;
}

// All nine fields count, so events that differ only in line or style are unequal.
bool sameEvent(const OwnedEvent& a, const OwnedEvent& b) {
  return a.type == b.type && a.line == b.line && a.anchor == b.anchor &&
         a.tag == b.tag && a.text == b.text && a.flow == b.flow &&
         a.plain == b.plain && a.badVersion == b.badVersion &&
         a.style == b.style;
}

// A Scalar always shows its text, even an empty one as text=""; other types show text only when it
// is not empty. style is printed as a number, for example "Scalar line=1 style=1 plain
// text=\"a\"".
std::string describe(const OwnedEvent& ev) {
  std::string out = typeName(ev.type);
  out += " line=" + std::to_string(ev.line);
  out += " style=" + std::to_string(ev.style);
  if (ev.flow)
    out += " flow";
  if (ev.plain)
    out += " plain";
  if (ev.badVersion)
    out += " badVersion";
  if (!ev.anchor.empty())
    out += " anchor=" + quoted(ev.anchor);
  if (!ev.tag.empty())
    out += " tag=" + quoted(ev.tag);
  if (ev.type == EventType::Scalar || !ev.text.empty())
    out += " text=" + quoted(ev.text);
  return out;
}

// The event whose read failed is not kept: `events` holds only what libyaml gave before the
// failure, and `ok` stays false. A StreamEnd is kept and sets `ok`.
Reference libyamlEvents(std::string_view doc) {
  Reference ref;
  StringSource source(doc);
  EventSource events(source);
  for (;;) {
    Event ev;
    Status st = events.next(&ev);
    if (!st) {
      ref.error = st.error();
      return ref;
    }
    ref.events.push_back(own(ev));
    if (ev.type == EventType::StreamEnd) {
      ref.ok = true;
      return ref;
    }
  }
}

// A matching StreamEnd returns Identical at once, so events past `ref.events` can only follow a
// libyaml failure. Those events are not compared. Only a decline may end them, and a document or
// stream end among them is a difference. At most limit + 1 events are taken.
Comparison compareStreams(const Reference& ref, const FastStep& next,
                          std::size_t limit) {
  Comparison cmp;
  for (std::size_t i = 0;; ++i) {
    Event ev;
    const FastEvents::Step step = next(&ev);
    if (step == FastEvents::Step::Declined) {
      cmp.verdict = Verdict::Declined;
      return cmp;
    }
    if (step == FastEvents::Step::Failed) {
      cmp.detail =
          cat({where(i), "the fast source failed reading bytes in memory"});
      return cmp;
    }
    // The count includes an event that then turns out to differ.
    cmp.fastEvents = i + 1;
    const OwnedEvent got = own(ev);
    if (i < ref.events.size()) {
      const OwnedEvent& want = ref.events[i];
      if (!sameEvent(want, got)) {
        cmp.detail = cat({where(i), "libyaml gives ", describe(want),
                          "; fast gave ", describe(got)});
        return cmp;
      }
      if (want.type == EventType::StreamEnd) {
        cmp.verdict = Verdict::Identical;
        return cmp;
      }
      continue;
    }
    // Past what libyaml gave: it failed there, so only a decline may follow,
    // and before the document's end: a reader of the first document stops
    // there and would keep a document libyaml refuses.
    if (got.type == EventType::StreamEnd) {
      cmp.detail = cat(
          {where(i), "fast ended the stream where libyaml fails: ", ref.error});
      return cmp;
    }
    if (got.type == EventType::DocumentEnd) {
      cmp.detail =
          cat({where(i),
               "fast ended the document where libyaml fails: ", ref.error});
      return cmp;
    }
    if (i >= limit) {
      cmp.detail = cat(
          {where(i),
           "fast gives events without end where libyaml fails: ", ref.error});
      return cmp;
    }
  }
}

// For example, with 10 reference events and a 20-byte document the limit is 10 + 80 + 16 = 106.
Comparison compareWith(const Reference& ref, std::string_view doc,
                       ByteSource& source) {
  FastEvents fast(source);
  return compareStreams(
      ref, [&fast](Event* ev) { return fast.next(ev); },
      ref.events.size() + 4 * doc.size() + 16);
}

Comparison compareDocument(std::string_view doc) {
  const Reference ref = libyamlEvents(doc);
  // libyaml's run is finished before this second source is made, so the two readers never share a
  // position.
  StringSource source(doc);
  return compareWith(ref, doc, source);
}

namespace {

// Whole reads up to byte `failAt`, then the fault.
class FaultSource : public ByteSource {
 public:
  // substr clamps a `failAt` past the end. A `failAt` of 0 makes the very first read fail.
  FaultSource(std::string_view bytes, std::size_t failAt)
      : bytes_(bytes.substr(0, failAt)) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    // Once the kept bytes are used up, every read returns the error with kFaultText.
    if (bytes_.empty())
      return Error{std::string(kFaultText)};
    const std::size_t n = std::min(size, bytes_.size());
    std::memcpy(buf, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

// Differs from compareStreams in two ways. A failure whose text is kFaultText counts as Declined,
// because the fault is expected. Any document or stream end is a difference, even one equal to
// libyaml's, because the bytes from `failAt` on never arrive. Events past `ref.events` are not
// compared, but they are still bounded by `limit`.
Comparison compareFailing(const Reference& ref, std::string_view doc,
                          std::size_t failAt) {
  FaultSource source(doc, failAt);
  FastEvents fast(source);
  Comparison cmp;
  const std::size_t limit = ref.events.size() + 4 * doc.size() + 16;
  const std::string fault =
      cat({" (reads fail from byte ", std::to_string(failAt), ")"});
  for (std::size_t i = 0;; ++i) {
    Event ev;
    const FastEvents::Step step = fast.next(&ev);
    if (step == FastEvents::Step::Declined) {
      cmp.verdict = Verdict::Declined;
      return cmp;
    }
    if (step == FastEvents::Step::Failed) {
      if (fast.readError() == kFaultText) {
        cmp.verdict = Verdict::Declined;
        return cmp;
      }
      cmp.detail = cat({where(i), "fast failed with \"", fast.readError(),
                        "\", not the source's text", fault});
      return cmp;
    }
    cmp.fastEvents = i + 1;
    const OwnedEvent got = own(ev);
    if (i < ref.events.size() && !sameEvent(ref.events[i], got)) {
      cmp.detail = cat({where(i), "libyaml gives ", describe(ref.events[i]),
                        "; fast gave ", describe(got), fault});
      return cmp;
    }
    if (got.type == EventType::DocumentEnd ||
        got.type == EventType::StreamEnd) {
      cmp.detail = cat({where(i), "fast gave ", describe(got),
                        " before the end of the source", fault});
      return cmp;
    }
    if (i >= limit) {
      cmp.detail = cat({where(i), "fast gives events without end", fault});
      return cmp;
    }
  }
}

Result<std::size_t> PieceSource::read(char* buf, std::size_t size) {
  // A linear congruential step is enough to vary the sizes.
  state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
  // The upper 31 bits of the state pick a piece size from 1 to most_; with most_ 7 the sizes are 1
  // to 7, and the same seed gives the same sizes.
  const std::size_t piece = 1 + static_cast<std::size_t>(state_ >> 33) % most_;
  // Once the bytes are used up, `n` is 0.
  const std::size_t n = std::min({size, piece, bytes_.size()});
  std::memcpy(buf, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

}  // namespace marlix::fastproof
