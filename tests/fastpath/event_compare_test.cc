/*
 * Tests the comparison helpers with hand-made fast sources. replay feeds stored events and then a
 * chosen last step, which lets each test set up the exact case it checks. The cases cover a whole
 * stream, declines after equal events, every field that can make a difference, ends past a libyaml
 * failure, an endless source and a failed one. Other tests check that the document generator is
 * repeatable, that it covers the wanted constructs, and how excerpts are cut. The last ones cover
 * compareFailing at every byte and the outcome of both decode orders.
 */
#include "event_compare.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decode_compare.h"
#include "doc_gen.h"

namespace marlix::fastproof {
namespace {

// A fast source that replays `events`, then ends with `last`.
FastStep replay(const std::vector<OwnedEvent>& events, FastEvents::Step last) {
  // The position sits in a shared counter so that copies of the returned std::function advance the
  // same position. Once the events are used up, every call returns `last` and leaves `ev`
  // untouched.
  auto at = std::make_shared<std::size_t>(0);
  return [events, last, at](Event* ev) {
    if (*at == events.size())
      return last;
    const OwnedEvent& o = events[(*at)++];
    ev->type = o.type;
    ev->line = o.line;
    ev->anchor = o.anchor;
    ev->tag = o.tag;
    ev->text = o.text;
    ev->flow = o.flow;
    ev->plain = o.plain;
    ev->badVersion = o.badVersion;
    ev->style = o.style;
    return FastEvents::Step::Event;
  };
}

// Large enough that the short replays below never reach it.
constexpr std::size_t kLimit = 1000;

// Holds an anchor, an alias in a flow sequence, a single-quoted scalar and a literal block, so one
// stream has many kinds of events.
const char kDoc[] =
    "a: &x 1\n"
    "b: [*x, 'q']\n"
    "c: |\n"
    "  text\n";

TEST(LibyamlEvents, GivesTheWholeStreamOrItsFailure) {
  const Reference ok = libyamlEvents(kDoc);
  ASSERT_TRUE(ok.ok) << ok.error;
  ASSERT_GE(ok.events.size(), 4u);
  EXPECT_EQ(ok.events.front().type, EventType::StreamStart);
  EXPECT_EQ(ok.events.back().type, EventType::StreamEnd);
  // Index 3 is the key "a", after StreamStart, DocumentStart and the root MappingStart.
  EXPECT_EQ(describe(ok.events[3]), "Scalar line=1 style=1 plain text=\"a\"");

  const Reference bad = libyamlEvents("a: 1\n b: 2\n");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error,
            "yaml: line 2: mapping values are not allowed in this context");
  EXPECT_FALSE(bad.events.empty());
}

TEST(CompareStreams, TheWholeStreamOrADeclineWithEqualEventsPasses) {
  const Reference ref = libyamlEvents(kDoc);
  // The replay's last step is never asked for, because the matching StreamEnd already returns
  // Identical.
  EXPECT_EQ(compareStreams(ref, replay(ref.events, FastEvents::Step::Declined),
                           kLimit)
                .verdict,
            Verdict::Identical);
  // Cuts of 0, 1 and all but the StreamEnd. fastEvents equals `n` because the decline itself is
  // not counted.
  for (std::size_t n :
       {std::size_t{0}, std::size_t{1}, ref.events.size() - 1}) {
    std::vector<OwnedEvent> head(
        ref.events.begin(),
        ref.events.begin() + static_cast<std::ptrdiff_t>(n));
    const Comparison c =
        compareStreams(ref, replay(head, FastEvents::Step::Declined), kLimit);
    EXPECT_EQ(c.verdict, Verdict::Declined) << n;
    EXPECT_EQ(c.fastEvents, n);
  }
}

TEST(CompareStreams, EveryFieldOfEveryEventCounts) {
  const Reference ref = libyamlEvents(kDoc);
  struct Case {
    const char* name;
    void (*spoil)(std::vector<OwnedEvent>&);
    const char* detail;
  };
  // Indices follow kDoc's events: 1 is DocumentStart, 2 the root MappingStart, 3 the key "a", 4
  // the anchored "1" and 5 the key "b".
  const Case cases[] = {
      {"line", [](std::vector<OwnedEvent>& e) { e[3].line = 2; },
       "event 3: libyaml gives Scalar line=1 style=1 plain text=\"a\"; fast "
       "gave "
       "Scalar line=2 style=1 plain text=\"a\""},
      {"text",
       [](std::vector<OwnedEvent>& e) {
         // Only the first unequal event is reported, so the change to the end line is never
         // reached here.
         e.back().line = 9;
         e[3].text = "b";
       },
       nullptr},
      {"style", [](std::vector<OwnedEvent>& e) { e[3].style = 2; }, nullptr},
      {"plain", [](std::vector<OwnedEvent>& e) { e[3].plain = false; },
       nullptr},
      {"anchor", [](std::vector<OwnedEvent>& e) { e[4].anchor = "y"; },
       nullptr},
      {"tag", [](std::vector<OwnedEvent>& e) { e[4].tag = "!"; }, nullptr},
      {"flow", [](std::vector<OwnedEvent>& e) { e[2].flow = true; }, nullptr},
      {"badVersion", [](std::vector<OwnedEvent>& e) { e[1].badVersion = true; },
       nullptr},
      {"type", [](std::vector<OwnedEvent>& e) { e[5].type = EventType::Alias; },
       nullptr},
      {"end line", [](std::vector<OwnedEvent>& e) { e.back().line += 1; },
       nullptr},
      {"an event too few",
       [](std::vector<OwnedEvent>& e) { e.erase(e.end() - 2); }, nullptr},
      {"an event too many",
       [](std::vector<OwnedEvent>& e) { e.insert(e.end() - 1, e[3]); },
       nullptr},
  };
  // "An event too few" drops the DocumentEnd before the StreamEnd, and "an event too many" copies
  // the key "a" in front of the StreamEnd. Both therefore differ at a position that libyaml
  // reached.
  for (const Case& c : cases) {
    std::vector<OwnedEvent> spoiled = ref.events;
    c.spoil(spoiled);
    // A spoiled event is a difference even when a decline would follow.
    for (FastEvents::Step last :
         {FastEvents::Step::Declined, FastEvents::Step::Failed}) {
      // The spoiled event comes before the last step, so the verdict is a difference whether a
      // decline or a failure follows.
      const Comparison got = compareStreams(ref, replay(spoiled, last), kLimit);
      EXPECT_EQ(got.verdict, Verdict::Difference) << c.name;
      if (c.detail != nullptr) {
        EXPECT_EQ(got.detail, c.detail);
      }
    }
  }
}

TEST(CompareStreams, WhereLibyamlFailsOnlyADeclineMayEnd) {
  // The flow sequence is never closed, so libyaml fails.
  const Reference ref = libyamlEvents("a: 1\nb: [x\n");
  ASSERT_FALSE(ref.ok);
  std::vector<OwnedEvent> events = ref.events;
  // Events past libyaml's failure are not compared, as long as a decline ends
  // them.
  OwnedEvent extra;
  // This Scalar lies past libyaml's failure. It is accepted because the count is far below kLimit
  // and a decline follows.
  extra.type = EventType::Scalar;
  extra.text = "x";
  events.push_back(extra);
  EXPECT_EQ(
      compareStreams(ref, replay(events, FastEvents::Step::Declined), kLimit)
          .verdict,
      Verdict::Declined);

  // The first document's end is where the decode stops reading events.
  OwnedEvent docEnd;
  docEnd.type = EventType::DocumentEnd;
  std::vector<OwnedEvent> ending = events;
  // A DocumentEnd after the extra Scalar is a difference even though a decline comes next.
  ending.push_back(docEnd);
  const Comparison docEnded =
      compareStreams(ref, replay(ending, FastEvents::Step::Declined), kLimit);
  EXPECT_EQ(docEnded.verdict, Verdict::Difference);
  EXPECT_NE(docEnded.detail.find("fast ended the document where libyaml fails"),
            std::string::npos)
      << docEnded.detail;

  OwnedEvent end;
  end.type = EventType::StreamEnd;
  // `events` still lacks the DocumentEnd, so this case checks the StreamEnd branch on its own.
  events.push_back(end);
  const Comparison ended =
      compareStreams(ref, replay(events, FastEvents::Step::Declined), kLimit);
  EXPECT_EQ(ended.verdict, Verdict::Difference);
  EXPECT_NE(ended.detail.find(
                "fast ended the stream where libyaml fails: yaml: line"),
            std::string::npos)
      << ended.detail;

  // One that never stops.
  int calls = 0;
  // The source stops either at its first event that is unequal to libyaml's or once `i` passes 50.
  // Either way it takes at most 51 events.
  const Comparison endless = compareStreams(
      ref,
      [&calls](Event* ev) {
        ++calls;
        *ev = Event{};
        ev->type = EventType::Scalar;
        return FastEvents::Step::Event;
      },
      50);
  EXPECT_EQ(endless.verdict, Verdict::Difference);
  EXPECT_LE(calls, 52);
}

// The replay has no events, so the failure comes at event 0 and fastEvents stays 0.
TEST(CompareStreams, AFailedSourceIsADifference) {
  const Reference ref = libyamlEvents(kDoc);
  const Comparison c =
      compareStreams(ref, replay({}, FastEvents::Step::Failed), kLimit);
  EXPECT_EQ(c.verdict, Verdict::Difference);
  EXPECT_EQ(c.detail,
            "event 0: the fast source failed reading bytes in memory");
}

TEST(Documents, AreTheSameForTheSameSeedAndIndex) {
  // The same seed and index must give the same document and the same mutant from both generators.
  for (std::uint64_t i : {0u, 1u, 977u}) {
    Rng a(documentSeed(19, i));
    Rng b(documentSeed(19, i));
    const std::string doc = generateDocument(a);
    EXPECT_EQ(doc, generateDocument(b));
    EXPECT_EQ(mutateDocument(a, doc), mutateDocument(b, doc));
  }
  EXPECT_NE(documentSeed(19, 1), documentSeed(19, 2));
  EXPECT_NE(documentSeed(19, 1), documentSeed(20, 1));
}

// The generator is worth running only if libyaml takes most of what it
// makes, and those documents hold every construct the fast path serves.
TEST(Documents, GeneratedOnesAreMostlyValidAndHoldEveryConstruct) {
  int valid = 0;
  int noFinalBreak = 0;
  int longKeys = 0;
  std::set<std::string> seen;
  const int kCount = 3000;
  for (int i = 0; i < kCount; ++i) {
    Rng rng(documentSeed(7, static_cast<std::uint64_t>(i)));
    const std::string doc = generateDocument(rng);
    const Reference ref = libyamlEvents(doc);
    if (!ref.ok)
      continue;
    ++valid;
    if (!doc.empty() && doc.back() != '\n')
      ++noFinalBreak;
    for (const OwnedEvent& e : ref.events) {
      std::string what = typeName(e.type);
      if (e.type == EventType::Scalar || e.type == EventType::SequenceStart ||
          e.type == EventType::MappingStart)
        what += " style " + std::to_string(e.style);
      // An Alias carries the name it refers to in its anchor field, so it is not counted as
      // anchored.
      if (!e.anchor.empty() && e.type != EventType::Alias)
        what += " anchored";
      seen.insert(what);
      if (e.type == EventType::Scalar && e.text.size() > 1000)
        ++longKeys;
      // Multi-line scalars are recorded per style, next to their ordinary style entry.
      if (e.type == EventType::Scalar && e.text.find('\n') != std::string::npos)
        seen.insert(std::string("multi-line style ") + std::to_string(e.style));
    }
  }
  // More than 1800 of the 3000 documents must be accepted by libyaml.
  EXPECT_GT(valid, kCount * 6 / 10);
  EXPECT_GT(noFinalBreak, 50);
  EXPECT_GT(longKeys, 20);
  for (const char* want :
       {"Scalar style 1", "Scalar style 2", "Scalar style 3", "Scalar style 4",
        "Scalar style 5", "Scalar style 1 anchored", "Alias",
        "SequenceStart style 1", "SequenceStart style 2",
        "MappingStart style 1", "MappingStart style 2",
        "MappingStart style 1 anchored", "multi-line style 1",
        "multi-line style 2", "multi-line style 3", "multi-line style 4"})
    EXPECT_TRUE(seen.count(want)) << want;
}

TEST(Documents, ExcerptsAreWholeLinesWithoutTheFirstIndentation) {
  std::string doc;
  // The indentation cycles through 0, 2, 4, 6 and 8 spaces, so an excerpt may start on an indented
  // line that must lose its first indentation.
  for (int i = 0; i < 400; ++i)
    doc += std::string(static_cast<std::size_t>(i % 5) * 2, ' ') + "k" +
           std::to_string(i) + ": v\n";
  for (std::uint64_t i = 0; i < 200; ++i) {
    Rng rng(documentSeed(3, i));
    const std::string ex = excerpt(rng, doc);
    ASSERT_FALSE(ex.empty());
    EXPECT_EQ(ex.back(), '\n');
    EXPECT_NE(ex[0], ' ') << ex;
    EXPECT_EQ(ex.find("\n\n"), std::string::npos);
  }
}

// A source that fails: FastEvents gives libyaml's events as far as it reads,
// then fails with the source's text (or declines), at every byte.
TEST(CompareFailing, TheFastSourceStopsWithTheSourcesFailure) {
  // The extra lines add a flow sequence and a double-quoted scalar, so the reads also fail inside
  // those.
  const std::string doc = std::string(kDoc) + "d: [x, 'y']\ne: \"z\"\n";
  const Reference ref = libyamlEvents(doc);
  ASSERT_TRUE(ref.ok);
  // `at` stays below the document's size, so every run's source fails before the end. Declined
  // covers both a decline and a failure with kFaultText.
  for (std::size_t at = 0; at < doc.size(); ++at) {
    const Comparison c = compareFailing(ref, doc, at);
    EXPECT_EQ(c.verdict, Verdict::Declined) << at << ": " << c.detail;
  }
}

// Both decodes of a document, the module or the failure a run would show.
TEST(DecodeOutcome, IsTheModuleOrTheFailureOfEitherPath) {
  struct Case {
    const char* doc;
    const char* start;  // of the outcome
  };
  const Case cases[] = {
      {"x-yav-dict:\n  E1: one\n", "module: "},
      {"x-yav-dict:\n  E1: a\n  E1: b\n",
       "error: yaml: unmarshal errors:\n  line 3: mapping key \"E1\" already "
       "defined at line 2"},
      {"a: 1\n b: 2\n",
       "error: yaml: line 2: mapping values are not allowed in this context"},
      {"a: 1\n", "error: "},  // no dictionary
  };
  for (const Case& c : cases) {
    for (bool fastFirst : {true, false}) {
      const std::string got = decodeOutcome(c.doc, fastFirst);
      // rfind with position 0 returns 0 only when `got` begins with `start`.
      EXPECT_EQ(got.rfind(c.start, 0), 0u) << c.doc << " -> " << got;
    }
    // compareDecodes must give the empty text for each case, whatever the outcome.
    EXPECT_EQ(compareDecodes(c.doc), "") << c.doc;
  }
  EXPECT_NE(decodeOutcome("x-yav-dict:\n  E1: one\n", true).find("'E1': 'one'"),
            std::string::npos)
      << decodeOutcome("x-yav-dict:\n  E1: one\n", true);
}

}  // namespace
}  // namespace marlix::fastproof
