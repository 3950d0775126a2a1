/*
 * Tests the composer without YAML text, using scripted events. eventOf turns each script step into
 * one Event, and an "&name" step only records the anchor for the next event. compose() feeds the
 * steps to a fresh composer that keeps key "d", then reports the first outcome in a fixed order: a
 * failed feed, a deferred error, duplicate keys, or a picture of the kept value. picture() renders
 * values compactly so that each expected result is a plain string.
 */
#include "compose/yaml_compose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlix {
namespace {

// Events without YAML text: "{" "}" "[" "]" (block), "f{" "f[" (flow),
// "&a" before a node anchors it, "*a" is an alias, "!!tag text" a tagged
// scalar, "'text" a quoted one, anything else a plain scalar.
struct Script {
  std::vector<std::string> steps;
};

// The event keeps views into `s`, so the step string must outlive the event; compose() passes
// strings owned by the script. For an alias, the name after '*' replaces any pending anchor. A tag
// runs up to the first blank, so "!!int x" gives tag "!!int" and text "x". A quoted step is not
// plain, which is how "'<<" becomes an ordinary key and not a merge.
Event eventOf(const std::string& s, std::string_view anchor, int line) {
  Event ev;
  ev.line = line;
  ev.anchor = anchor;
  if (s == "{" || s == "f{") {
    ev.type = EventType::MappingStart;
    ev.flow = s[0] == 'f';
  } else if (s == "[" || s == "f[") {
    ev.type = EventType::SequenceStart;
    ev.flow = s[0] == 'f';
  } else if (s == "}") {
    ev.type = EventType::MappingEnd;
  } else if (s == "]") {
    ev.type = EventType::SequenceEnd;
  } else if (s[0] == '*') {
    ev.type = EventType::Alias;
    ev.anchor = std::string_view(s).substr(1);
  } else {
    ev.type = EventType::Scalar;
    std::string_view t = s;
    if (t.starts_with("!!")) {
      const std::size_t blank = t.find(' ');
      ev.tag = t.substr(0, blank);
      t = t.substr(blank + 1);
    } else if (t[0] == '\'') {
      t.remove_prefix(1);
    } else {
      ev.plain = true;
    }
    ev.text = t;
  }
  return ev;
}

// Each list item and map entry is followed by a blank, and general maps are marked "g{". Kinds
// that are not null, text or collections print as "#" and their text, so the integer key 1 shows
// as "#1".
std::string picture(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "~";
    case Kind::Text:
      return std::string(v.text());
    case Kind::List: {
      std::string s = "[";
      for (const Value* item : v.items())
        s += picture(*item) + " ";
      return s + "]";
    }
    case Kind::TextMap:
    case Kind::GenMap: {
      std::string s = v.kind() == Kind::TextMap ? "{" : "g{";
      for (const Entry& e : v.entries())
        s += picture(*e.key) + ":" + picture(*e.value) + " ";
      return s + "}";
    }
    default:
      // Not "#" + std::string(...): g++ 12 warns (-Wrestrict) about it.
      return std::string("#").append(v.text());
  }
}

// Feeds the steps (each on its own line) to a composer that keeps "d".
std::string compose(const std::vector<std::string>& steps) {
  // Everything is built anew for each call, so no anchors, duplicate records or pooled values
  // carry over between cases.
  Arena arena;
  TextHash hash(5);
  KeyChecker keys(hash);
  AnchorTable anchors(hash);
  Composer c("d", arena, keys, anchors, hash);
  c.setDocumentBytes(1000);
  int line = 0;
  std::string pendingAnchor;
  for (const std::string& s : steps) {
    ++line;
    if (s[0] == '&') {
      pendingAnchor = s.substr(1);
      continue;
    }
    Status st = c.feed(eventOf(s, pendingAnchor, line));
    pendingAnchor.clear();
    if (!st)
      return "STOP " + st.error();
  }
  // The deferred error is checked before duplicate keys, so a case with both reports only DEFER.
  Composed out = c.finish();
  if (!out.deferred.empty())
    return "DEFER " + out.deferred;
  if (!keys.clean())
    return "DUPS " + keys.report();
  return out.kept == nullptr ? "none" : picture(*out.kept);
}

TEST(Composer, KeepsOnlyTheKeptKeyAndFollowsMergeRules) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string want;
  };
  // In the merge case, E1 comes from the explicit entry, E2 from the first source *b rather than
  // the later mapping, and E3 only from the later one.
  const Case cases[] = {
      {"kept key",
       {"{", "a", "1", "d", "{", "E1", "one", "}", "}"},
       "{E1:one }"},
      {"missing", {"{", "a", "1", "}"}, "none"},
      {"quoted key", {"{", "'d", "x", "}"}, "x"},
      {"explicit wins over merged, earlier source over later",
       {"{",      "b", "&b", "{",  "E1",  "base", "E2", "base",   "}",
        "d",      "{", "<<", "[",  "*b",  "{",    "E2", "second", "E3",
        "second", "}", "]",  "E1", "own", "}",    "}"},
       "{E1:own E2:base E3:second }"},
      {"kept key found through a root merge",
       {"{", "m", "&m", "{", "d", "{", "E9", "nine", "}", "}", "<<", "*m", "}"},
       "{E9:nine }"},
      {"an explicit kept key wins over a root merge",
       {"{", "m", "&m", "{", "d", "merged", "}", "<<", "*m", "d", "own", "}"},
       "own"},
      {"numeric keys make a general mapping",
       {"{", "d", "{", "1", "a", "'2", "b", "}", "}"},
       "g{#1:a 2:b }"},
      {"merge of a scalar",
       {"{", "s", "&s", "x", "d", "{", "<<", "*s", "}", "}"},
       "DEFER yaml: line 8: map merge requires map or sequence of maps as the "
       "value"},
      {"a bad tag is deferred",
       {"{", "a", "!!int x", "}"},
       "DEFER yaml: cannot decode !!str `x` as a !!int"},
      {"duplicates anywhere",
       {"{", "a", "{", "k", "1", "k", "2", "}", "}"},
       "DUPS yaml: unmarshal errors:\n  line 6: mapping key \"k\" already "
       "defined at line 4"},
      // Mappings outside the kept value are dropped as they go by, and still
      // checked: a plain << there merges, a quoted one is a key.
      {"merge of a scalar in a dropped mapping",
       {"{", "a", "{", "<<", "x", "}", "}"},
       "DEFER yaml: line 5: map merge requires map or sequence of maps as the "
       "value"},
      {"merge of a list of scalars in a dropped mapping: at the item",
       {"{", "a", "{", "<<", "[", "1", "]", "}", "}"},
       "DEFER yaml: line 6: map merge requires map or sequence of maps as the "
       "value"},
      {"quoted << in a dropped mapping",
       {"{", "a", "{", "'<<", "x", "k", "[", "1", "]", "}", "}"},
       "none"},
      {"alias to an open anchor",
       {"{", "a", "&a", "{", "x", "*a", "}", "}"},
       "STOP yaml: line 6: anchor 'a' value contains itself"},
  };
  // SCOPED_TRACE puts the case name on any failure, since every case shares one EXPECT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compose(c.steps), c.want);
  }
}

// Only flow collections count toward the flow limit, and closing one gives
// its level back.
TEST(Composer, FlowDepthIsCountedApartFromBlockDepth) {
  // Builds {d: [[…]]} with `block` block lists nested outside `flow` flow lists, all closed by
  // "]".
  auto nested = [](int block, int flow) {
    std::vector<std::string> s = {"{", "d"};
    for (int i = 0; i < block; ++i)
      s.push_back("[");
    for (int i = 0; i < flow; ++i)
      s.push_back("f[");
    for (int i = 0; i < flow + block; ++i)
      s.push_back("]");
    s.push_back("}");
    return s;
  };
  // Five hundred block levels on top of the full flow limit still compose, so block nesting is not
  // charged to the flow count.
  EXPECT_EQ(compose(nested(500, Composer::kMaxFlowDepth)).substr(0, 3), "[[[");
  EXPECT_EQ(compose(nested(0, Composer::kMaxFlowDepth + 1)),
            "STOP yaml: line " + std::to_string(3 + Composer::kMaxFlowDepth) +
                ": exceeded max flow depth of " +
                std::to_string(Composer::kMaxFlowDepth));
  // One outer flow list stays open while, ten times over, kMaxFlowDepth - 1 more are opened to
  // reach exactly the limit and closed again. The test passes only if each close gives its level
  // back.
  std::vector<std::string> turns = {"{", "d", "f["};
  for (int t = 0; t < 10; ++t) {
    for (std::size_t i = 1; i < Composer::kMaxFlowDepth; ++i)
      turns.push_back("f[");
    for (std::size_t i = 1; i < Composer::kMaxFlowDepth; ++i)
      turns.push_back("]");
  }
  // Closes the outer flow list and then the root mapping.
  turns.push_back("]");
  turns.push_back("}");
  EXPECT_EQ(compose(turns).substr(0, 3), "[[[");
}

}  // namespace
}  // namespace marlix
