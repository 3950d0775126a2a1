#pragma once

// FastEvents beside libyaml, event by event, for the tests of the fast event
// source's parts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast/events.h"
#include "read/yaml_events.h"

// A test suite's name in the copy of the fast event source built with the
// scalar kernels (kernel_choice.h): a name of its own.
#ifdef MARLIX_SCALAR_KERNELS
#define KERNEL_SUITE(name) name##WithScalarKernels
#else
#define KERNEL_SUITE(name) name
#endif

namespace marlix::inline MARLIX_FAST_NS::fasttest {

// One event as text: type, line, style, anchor, text.
inline std::string show(const Event& e) {
  return std::to_string(static_cast<int>(e.type)) + "@" +
         std::to_string(e.line) + " s" + std::to_string(e.style) + " &" +
         std::string(e.anchor) + " !" + std::string(e.tag) + " '" +
         std::string(e.text) + "'";
}

// libyaml's events up to its end or failure.
inline std::vector<std::string> libyamlEvents(const std::string& doc,
                                              bool* ok) {
  StringSource src(doc);
  EventSource events(src);
  std::vector<std::string> out;
  Event ev;
  *ok = true;
  for (;;) {
    if (!events.next(&ev)) {
      *ok = false;
      return out;
    }
    out.push_back(show(ev));
    if (ev.type == EventType::StreamEnd)
      return out;
  }
}

enum class Outcome { Same, Declined };

// Runs FastEvents over `source` beside libyaml's events of `doc`: every
// event it gives must be libyaml's, except that where libyaml fails (its
// reader looks ahead) the events past its failure need only end in a
// decline. The outcome is whether FastEvents gave the whole stream.
inline Outcome compare(const std::string& doc, ByteSource& source) {
  bool ok = false;
  const std::vector<std::string> want = libyamlEvents(doc, &ok);
  FastEvents fast(source);
  Event ev;
  for (std::size_t k = 0;; ++k) {
    const FastEvents::Step st = fast.next(&ev);
    if (st == FastEvents::Step::Declined)
      return Outcome::Declined;
    EXPECT_EQ(st, FastEvents::Step::Event);
    if (st != FastEvents::Step::Event)
      return Outcome::Declined;
    if (k < want.size())
      EXPECT_EQ(show(ev), want[k]) << "event " << k;
    else
      EXPECT_FALSE(ok) << "events past libyaml's stream end";
    if (ev.type == EventType::StreamEnd) {
      EXPECT_TRUE(ok) << "a whole stream where libyaml fails";
      return Outcome::Same;
    }
  }
}

inline Outcome compare(const std::string& doc) {
  StringSource src(doc);
  return compare(doc, src);
}

}  // namespace marlix::inline MARLIX_FAST_NS::fasttest
