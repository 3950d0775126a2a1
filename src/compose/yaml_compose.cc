#include "compose/yaml_compose.h"

#include <algorithm>
#include <utility>

#include "compose/map_builder.h"
#include "compose/map_key.h"
#include "compose/yaml_resolve.h"
#include "read/yaml_error.h"

namespace marlix {

Composer::Composer(std::string_view keepKey, Arena& arena, KeyChecker& keys,
                   AnchorTable& anchors, const TextHash& hash)
    : keepKey_(keepKey),
      arena_(arena),
      keys_(keys),
      anchors_(anchors),
      hash_(hash),
      pool_(hash, arena) {}

void Composer::defer(int line, std::string_view problem) {
  if (out_.deferred.empty())
    out_.deferred = yamlLineError(line, problem);
}

// The events around the nodes: the stream's and the document's.
Status Composer::onStreamEvent(const Event& ev) {
  switch (ev.type) {
    case EventType::StreamStart:
      return Ok{};
    case EventType::StreamEnd:
      if (depth_ != 0)
        return Error{"yaml: unexpected end of stream"};
      done_ = true;
      return Ok{};
    case EventType::DocumentStart:
      if (ev.badVersion)
        return Error{"yaml: found incompatible YAML document"};
      return Ok{};
    case EventType::DocumentEnd:
      if (depth_ != 0)
        return Error{"yaml: unexpected end of document"};
      done_ = true;  // later documents are never decoded
      return Ok{};
    default:
      return Error{"yaml: unexpected event"};
  }
}

Composer::Role Composer::childRole() const {
  if (depth_ == 0)
    return Role::Root;
  const FrameState& st = frames_[depth_ - 1].st;
  if (!st.isMap)
    return Role::Item;
  if (st.expectKey)
    return Role::Key;
  return st.keyIsMerge ? Role::MergeValue : Role::Value;
}

// The mode of the next node. Inside a kept or pooled node it is the same.
// Below a dropped one, an anchored node is pooled, since an alias may name
// it later; the value of the root's kept key or of a root merge key (which
// may hold it) is kept; the rest is dropped. The root itself is dropped
// unless anchored: the run needs only its kind, tag and text.
inline Composer::Mode Composer::childMode(bool anchored) const {
  if (depth_ != 0) {
    const FrameState& st = frames_[depth_ - 1].st;
    if (st.mode != Mode::Dropped)
      return st.mode;
    const bool inRoot = depth_ == 1 && st.isMap;
    if (inRoot && !st.expectKey && (st.keyIsKept || st.keyIsMerge))
      return Mode::Kept;
  }
  return anchored ? Mode::Pooled : Mode::Dropped;
}

// Adds a finished node to the innermost open collection, or makes it the
// root: the one path of every node. What a dropped collection (not the
// root) needs of its members is the list's merge-source state and the
// mapping's keys; it returns as soon as that is done, and keep() takes
// the rest. Inlined into its callers: most nodes of a document take it
// and return early (bench/fast_path.sh).
[[gnu::always_inline]] inline Status Composer::attach(const Node& node) {
  if (depth_ == 0)
    return attachRoot(node);
  Frame& f = frames_[depth_ - 1];
  FrameState& st = f.st;
  const bool isMap = isMapKind(node.kind);
  if (!st.isMap) {
    if (!isMap)
      st.allMaps = false;
    if (st.role == Role::MergeValue)
      requireMergeSource(isMap, node.line);
  } else if (st.expectKey) {
    st.expectKey = false;
    st.keyIsMerge = node.isMerge;
    keys_.key(node.text, node.isAlias, node.line);
    if (node.isAlias && isCollectionKind(node.kind))
      defer(node.line, "invalid map key: a list or mapping cannot be a key");
  } else {
    st.expectKey = true;
    if (st.keyIsMerge) {
      requireMergeSource(isMap || (node.kind == Kind::List && node.listOfMaps),
                         node.line);
    }
  }
  if (st.mode == Mode::Dropped && !isRootFrame())
    return Ok{};
  return keep(f, node);
}

Status Composer::attachRoot(const Node& node) {
  if (out_.haveRoot)
    return Error{"yaml: unexpected event"};
  out_.haveRoot = true;
  out_.rootKind = node.kind;
  out_.rootLine = node.line;
  out_.rootTag = node.tag;
  out_.rootText = node.text;
  return Ok{};
}

// What a kept or pooled collection, or the root mapping, holds of a member
// that attach has counted: an item, a key (the mapping now expects its
// value) or a value.
Status Composer::keep(Frame& f, const Node& node) {
  FrameState& st = f.st;
  st.cost = addCost(st.cost, node.cost);
  if (!st.isMap) {
    f.items.push_back(node.value);
    return Ok{};
  }
  const bool root = isRootFrame();
  if (!st.expectKey) {
    st.textKeyed = st.textKeyed && staysTextKeyed(node.isMerge, node.textKey);
    if (node.isAlias)
      st.mayRepeat = true;
    if (root) {
      st.keyIsKept =
          !node.isMerge && isKeptKey(node.kind, node.decoded, keepKey_);
    }
    st.keyValue = node.value;
    return Ok{};
  }
  if (st.keyIsMerge) {
    if (node.value != nullptr) {
      if (isMapKind(node.kind)) {
        f.mergeSources.push_back(node.value);
      } else if (node.kind == Kind::List) {
        for (const Value* item : node.value->items()) {
          if (isMapKind(item->kind()))
            f.mergeSources.push_back(item);
        }
      }
    }
    return Ok{};
  }
  if (root) {
    if (st.keyIsKept)
      keptExplicit_ = node.value;
    return Ok{};
  }
  if (st.keyValue != nullptr && node.value != nullptr)
    f.entries.push_back(Entry{st.keyValue, node.value});
  return Ok{};
}

Status Composer::onScalar(const Event& ev) {
  Node node;
  node.line = ev.line;
  node.text = ev.text;
  const Mode mode = childMode(!ev.anchor.empty());
  if (mode == Mode::Dropped && ev.tag.empty() && depth_ != 0) {
    // Most scalars of a document: nothing keeps them and no tag can refuse
    // them, so only the text as written matters (a key's, for the
    // duplicate check and the kept key).
    node.decoded = ev.text;
    node.isMerge = isMergeKey(ev.text, ev.plain, {});
    return attach(node);
  }
  return onTaggedOrKeptScalar(ev, mode, node);
}

namespace {

bool textWithin(std::string_view part, std::string_view whole) {
  const auto p = reinterpret_cast<std::uintptr_t>(part.data());
  const auto w = reinterpret_cast<std::uintptr_t>(whole.data());
  return p >= w && p <= w + whole.size();
}

}  // namespace

// A scalar that is kept, tagged (the tag may refuse the text) or the root
// (whose tag an error names): resolved to its value.
Status Composer::onTaggedOrKeptScalar(const Event& ev, Mode mode, Node& node) {
  const std::string tag = ev.tag.empty() ? std::string() : shortTag(ev.tag);
  node.isMerge = isMergeKey(ev.text, ev.plain, tag);
  Value scratch;
  const bool direct = mode == Mode::Kept;
  Value* v = direct ? arena_.newValue() : &scratch;
  const std::string_view text = direct ? arena_.copyText(ev.text) : ev.text;
  if (!ev.tag.empty()) {
    if (Status st = resolveTagged(tag, text, arena_, v); !st) {
      if (out_.deferred.empty())
        out_.deferred = "yaml: " + st.error();
      v->setKind(Kind::Text);
      v->setText(text);
    }
  } else if (ev.plain && !node.isMerge) {
    resolvePlain(text, arena_, v);
  } else {
    v->setKind(Kind::Text);
    v->setText(text);
  }
  node.textKey = isTextKey(v->kind(), tag, node.isMerge);
  node.kind = v->kind();
  node.text = text;
  node.decoded = v->text();
  node.tag = ev.tag.empty() ? kindTag(v->kind()) : std::string_view(tag);
  if (mode == Mode::Pooled)
    node.value = pool_.scalar(*v, !textWithin(v->text(), ev.text));
  else if (mode == Mode::Kept)
    node.value = v;
  if (mode != Mode::Dropped)
    node.cost = scalarCost(*v);
  if (!ev.anchor.empty()) {
    anchors_.bind(ev.anchor,
                  Anchored{node.value, node.cost, node.textKey, false});
  }
  return attach(node);
}

Status Composer::onAlias(const Event& ev) {
  auto a = anchors_.use(ev.anchor, ev.line, documentBytes_);
  if (!a)
    return Error{a.error()};
  const Anchored& an = **a;
  Node node;
  node.value = an.value;
  node.kind = an.value->kind();
  node.isAlias = true;
  node.textKey = an.textKey;
  node.listOfMaps = an.listOfMaps;
  node.text = ev.anchor;
  if (!isCollectionKind(an.value->kind()))
    node.decoded = an.value->text();
  node.tag = kindTag(an.value->kind());
  node.line = ev.line;
  node.cost = an.cost;
  return attach(node);
}

Status Composer::onStart(const Event& ev, bool isMap) {
  if (depth_ >= kMaxDepth) {
    return Error{yamlLineError(
        ev.line, "exceeded max depth of " + std::to_string(kMaxDepth))};
  }
  if (ev.flow && flowDepth_ >= kMaxFlowDepth) {
    return Error{yamlLineError(ev.line, "exceeded max flow depth of " +
                                            std::to_string(kMaxFlowDepth))};
  }
  FrameState st;
  st.isMap = isMap;
  st.role = childRole();
  st.mode = childMode(!ev.anchor.empty());
  st.flow = ev.flow;
  if (ev.flow)
    ++flowDepth_;
  st.line = ev.line;
  st.cost = isMap ? mapCost() : listCost();
  if (depth_ == frames_.size())
    frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.st = st;
  if (ev.anchor.empty())
    f.anchor.clear();
  else
    f.anchor.assign(ev.anchor);
  f.items.clear();
  f.entries.clear();
  f.mergeSources.clear();
  if (isMap)
    keys_.open();
  if (st.role == Role::Key)
    defer(st.line, "invalid map key: a list or mapping cannot be a key");
  if (!ev.anchor.empty())
    anchors_.open(ev.anchor);
  return Ok{};
}

Status Composer::onEnd(bool isMap) {
  if (depth_ == 0 || frames_[depth_ - 1].st.isMap != isMap ||
      (isMap && !frames_[depth_ - 1].st.expectKey)) {
    return Error{"yaml: unexpected event"};
  }
  Frame& f = frames_[depth_ - 1];
  const bool root = isRootFrame();
  Node node;
  node.kind = isMap ? Kind::TextMap : Kind::List;
  node.line = f.st.line;
  node.cost = f.st.cost;
  node.listOfMaps = !isMap && f.st.allMaps;
  if (f.st.mode != Mode::Dropped) {
    const bool pooled = f.st.mode == Mode::Pooled;
    if (!isMap) {
      node.value = pooled ? pool_.list(f.items) : newList(f.items, arena_);
    } else if (pooled && f.st.textKeyed && !f.st.mayRepeat &&
               f.mergeSources.empty()) {
      node.value = pool_.mapping(mappingKind(true), f.entries);
    } else {
      node.value = buildMapping(f.entries, f.mergeSources, f.st.textKeyed,
                                f.st.mayRepeat, hash_, arena_);
      if (pooled)
        node.value = pool_.collection(node.value);
    }
    node.kind = node.value->kind();
  }
  if (isMap)
    keys_.close();
  if (f.st.flow)
    --flowDepth_;
  if (root)
    rootMerges_ = std::move(f.mergeSources);
  if (!f.anchor.empty()) {
    anchors_.bind(f.anchor,
                  Anchored{node.value, node.cost, false, node.listOfMaps});
  }
  --depth_;
  return attach(node);
}

Composed Composer::finish() {
  if (isMapKind(out_.rootKind))
    out_.kept = lookupMapping(keepKey_, keptExplicit_, rootMerges_);
  return std::move(out_);
}

}  // namespace marlix
