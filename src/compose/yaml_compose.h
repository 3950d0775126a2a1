#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compose/anchor_table.h"
#include "compose/key_check.h"
#include "compose/value.h"
#include "compose/value_pool.h"
#include "read/yaml_events.h"
#include "run/report.h"

namespace marlix {

// What composing the first document gave, before the outcome is decided.
struct Composed {
  bool haveRoot = false;
  Kind rootKind = Kind::Null;
  int rootLine = 0;
  std::string rootTag;          // a scalar root's tag, short form
  std::string rootText;         // a scalar root's text as written
  const Value* kept = nullptr;  // the root's value under the kept key
  // The first error that decoding the tree would hit (a bad tag, a
  // collection as a key, a bad merge): reported unless something else
  // comes first.
  std::string deferred;
};

// Turns the events of the first document into values. Only the value under
// one top-level key, and the nodes anchors name, are kept; the rest is
// checked as it goes by (duplicate keys, tags, merges) and dropped.
class Composer {
 public:
  static constexpr std::size_t kMaxDepth = 10000;
  // Flow collections nest far less deep: the parser's work per token grows
  // with the number of open flow levels.
  static constexpr std::size_t kMaxFlowDepth = 64;

  Composer(std::string_view keepKey, Arena& arena, KeyChecker& keys,
           AnchorTable& anchors, const TextHash& hash);

  // Takes the next event; fails for an error that ends decoding at once.
  // Inline: it runs once per event.
  Status feed(const Event& ev) {
    switch (ev.type) {
      case EventType::Scalar:
        return onScalar(ev);
      case EventType::MappingStart:
        return onStart(ev, true);
      case EventType::MappingEnd:
        return onEnd(true);
      case EventType::SequenceStart:
        return onStart(ev, false);
      case EventType::SequenceEnd:
        return onEnd(false);
      case EventType::Alias:
        return onAlias(ev);
      default:
        return onStreamEvent(ev);
    }
  }
  // The first document is complete (or the stream ended).
  bool done() const { return done_; }
  // The size of the document as far as it is known, for the alias budget.
  void setDocumentBytes(std::uint64_t n) { documentBytes_ = n; }

  Composed finish();

 private:
  // What becomes of a node: dropped once checked, kept as it is (the kept
  // key's value and what the root merges), or kept for an anchor only, with
  // equal values shared through the pool.
  enum class Mode : std::uint8_t { Dropped, Kept, Pooled };

  // A finished node as its parent sees it.
  struct Node {
    const Value* value = nullptr;  // set when the node was kept
    Kind kind = Kind::Text;
    bool isAlias = false;
    bool isMerge = false;  // a merge key (isMergeKey)
    bool textKey = false;  // a text scalar that counts as a text key
    bool listOfMaps = false;
    std::string_view text;     // scalar text as written, or the alias name
    std::string_view decoded;  // scalar text after its tag (e.g. !!binary)
    std::string_view tag;      // short tag of a scalar, valid during its event
    int line = 0;
    std::uint64_t cost = 0;
  };

  enum class Role : std::uint8_t { Root, Item, Key, Value, MergeValue };

  // The state of an open collection, reset as a whole.
  struct FrameState {
    Mode mode = Mode::Dropped;
    Role role = Role::Root;
    bool isMap = false;
    bool flow = false;
    int line = 0;
    std::uint64_t cost = 0;
    bool allMaps = true;  // a list: every item is a mapping
    bool expectKey = true;
    bool textKeyed = true;
    bool mayRepeat = false;           // an alias key may repeat an explicit one
    bool keyIsMerge = false;          // the pending key is <<
    bool keyIsKept = false;           // the root's kept key is pending
    const Value* keyValue = nullptr;  // the pending key, when kept
  };

  // Frames are reused by the next collection at the same depth, so their
  // vectors keep their capacity.
  struct Frame {
    FrameState st;
    std::string anchor;
    std::vector<const Value*> items;
    std::vector<Entry> entries;
    std::vector<const Value*> mergeSources;
  };

  Status onStreamEvent(const Event& ev);
  Status onScalar(const Event& ev);
  Status onTaggedOrKeptScalar(const Event& ev, Mode mode, Node& node);
  Status onAlias(const Event& ev);
  Status onStart(const Event& ev, bool isMap);
  Status onEnd(bool isMap);
  Status attach(const Node& node);
  Status attachRoot(const Node& node);
  Status keep(Frame& f, const Node& node);
  Mode childMode(bool anchored) const;
  Role childRole() const;
  bool isRootFrame() const { return depth_ == 1 && frames_[0].st.isMap; }
  // Notes the first error of the tree (reported unless something else
  // comes first).
  void defer(int line, std::string_view problem);
  // A merge key takes a mapping, or a list whose items are all mappings.
  void requireMergeSource(bool ok, int line) {
    if (!ok)
      defer(line, "map merge requires map or sequence of maps as the value");
  }

  std::string_view keepKey_;
  Arena& arena_;
  KeyChecker& keys_;
  AnchorTable& anchors_;
  TextHash hash_;
  ValuePool pool_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open
  std::size_t depth_ = 0;
  std::size_t flowDepth_ = 0;  // open flow collections
  std::uint64_t documentBytes_ = 0;
  bool done_ = false;

  Composed out_;
  const Value* keptExplicit_ = nullptr;
  std::vector<const Value*> rootMerges_;
};

}  // namespace marlix
