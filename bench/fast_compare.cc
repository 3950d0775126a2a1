// Compares the fast event source with libyaml on files:
//   fast_compare FILE...   for each file one line: "same N", "declined at
//                          event K" or the first event that differs
// Exit status 1 when any file differs.

#include <cstdio>
#include <string>
#include <vector>

#include "fast/events.h"
#include "files/file_reader.h"
#include "read/yaml_events.h"

namespace {

// An owned copy of an Event's fields, so the reference run can be stored and compared later; the
// defaulted == compares every field, so a change of line or style alone counts as a difference.
struct Ev {
  marlix::EventType type;
  int line;
  std::string anchor, tag, text;
  int style;
  bool operator==(const Ev&) const = default;
};

// The event type prints as its integer value. In the text a line feed becomes \n and any other
// byte below 0x20 becomes \x and its decimal value (a tab gives \x9); bytes from 0x20 up pass
// through.
std::string show(const Ev& e) {
  std::string s = std::to_string(static_cast<int>(e.type)) + " line " +
                  std::to_string(e.line) + " style " + std::to_string(e.style) +
                  " anchor '" + e.anchor + "' tag '" + e.tag + "' text '";
  for (unsigned char c : e.text) {
    if (c == '\n')
      s += "\\n";
    else if (c < 0x20)
      s += "\\x" + std::to_string(c);
    else
      s += static_cast<char>(c);
  }
  return s + "'";
}

Ev copy(const marlix::Event& e) {
  return Ev{e.type,
            e.line,
            std::string(e.anchor),
            std::string(e.tag),
            std::string(e.text),
            e.style};
}

}  // namespace

int main(int argc, char** argv) {
  int bad = 0;
  for (int i = 1; i < argc; ++i) {
    auto bytes = marlix::readFile(argv[i]);
    if (!bytes) {
      std::printf("%s: %s\n", argv[i], bytes.error().c_str());
      continue;
    }
    // The reference run: libyaml's events up to and including StreamEnd. A failed next sets refOk
    // false and keeps the events read before it.
    std::vector<Ev> ref;
    bool refOk = true;
    {
      marlix::StringSource src(*bytes);
      marlix::EventSource es(src);
      marlix::Event ev;
      for (;;) {
        if (!es.next(&ev)) {
          refOk = false;
          break;
        }
        ref.push_back(copy(ev));
        if (ev.type == marlix::EventType::StreamEnd)
          break;
      }
    }
    // A fresh source over the same bytes, so the fast run starts from the first byte.
    marlix::StringSource src(*bytes);
    marlix::FastEvents fe(src);
    marlix::Event ev;
    // k is both the count of fast events that matched and the index of the next reference event.
    std::size_t k = 0;
    std::string verdict;
    for (;;) {
      auto st = fe.next(&ev);
      // Neither a decline nor a failure adds to bad; only a differing event does.
      if (st == marlix::FastEvents::Step::Declined) {
        verdict = "declined at event " + std::to_string(k);
        break;
      }
      if (st == marlix::FastEvents::Step::Failed) {
        verdict = "failed";
        break;
      }
      Ev got = copy(ev);
      // The reference ended with StreamEnd, yet the fast source gave another event.
      if (k >= ref.size() && refOk) {
        verdict = "DIFF at " + std::to_string(k) + ": libyaml ended; fast " +
                  show(got);
        ++bad;
        break;
      }
      // Past libyaml's failure (its reader looks ahead) the fast events
      // need only end in a decline.
      if (k < ref.size() && !(got == ref[k])) {
        verdict = "DIFF at " + std::to_string(k) + ": libyaml " + show(ref[k]) +
                  "; fast " + show(got);
        ++bad;
        break;
      }
      ++k;
      // A fast StreamEnd is "same" only when libyaml also got through the whole stream. If libyaml
      // failed, finishing is itself a difference.
      if (ev.type == marlix::EventType::StreamEnd) {
        verdict = refOk ? "same " + std::to_string(k) : "DIFF: libyaml failed";
        if (!refOk)
          ++bad;
        break;
      }
    }
    std::printf("%s: %s\n", argv[i], verdict.c_str());
  }
  // 1 when any file differed; unreadable files, declines and failures leave it 0.
  return bad != 0;
}
