#include "yaml_compose.h"

#include <algorithm>
#include <utility>

#include "map_builder.h"
#include "yaml_error.h"
#include "yaml_resolve.h"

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

// A merge key takes a mapping, or a list whose items are all mappings.
void Composer::requireMergeSource(bool ok, int line) {
  if (!ok)
    defer(line, "map merge requires map or sequence of maps as the value");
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

// Whether the next node lies in the kept key's value: inside a node that
// does, or the value of the root's kept key or of a root merge key (which
// may hold it). Such nodes are copied as they are.
bool Composer::childInKept() const {
  if (depth_ == 0)
    return false;
  const FrameState& st = frames_[depth_ - 1].st;
  if (st.keep)
    return !st.pool;
  return st.isRoot && !st.expectKey && (st.keyIsKept || st.keyIsMerge);
}

// Whether the next node is kept: it lies in the kept key's value, or inside
// an anchored node, kept only because an alias may name it later; those
// share equal values through the pool.
// `inKept` is childInKept(), which the callers need too.
bool Composer::childKeep(bool inKept) const {
  return inKept || (depth_ != 0 && frames_[depth_ - 1].st.pool);
}

Status Composer::onScalar(const Event& ev) {
  if (depth_ != 0 && ev.anchor.empty() && ev.tag.empty()) {
    // Most scalars of a document: untagged, unanchored and inside a dropped
    // collection below the root, so nothing keeps them and only a key's
    // text can matter (for the duplicate check). A value or an item only
    // moves the collection's state on; a dropped collection's cost counts
    // nowhere, since no anchor names it.
    FrameState& st = frames_[depth_ - 1].st;
    if (!st.keep && !st.isRoot) {
      if (!st.isMap) {
        if (st.role != Role::MergeValue) {
          st.allMaps = false;
          return Ok{};
        }
      } else if (st.expectKey) {
        // A key: only the duplicate check and whether a merge follows. The
        // text-keyed flag and the pending key value count only for kept
        // mappings.
        keys_.key(ev.text, false, ev.line);
        st.keyIsMerge = ev.plain && ev.text == "<<";
        st.expectKey = false;
        return Ok{};
      } else if (!st.keyIsMerge) {
        st.expectKey = true;
        return Ok{};
      }
    }
  }
  const bool inKept = childInKept();
  const bool keep = !ev.anchor.empty() || depth_ == 0 || childKeep(inKept);
  if (!keep && ev.tag.empty()) {
    // The rest of the dropped, untagged scalars: a key or value of the
    // root, or what a merge key takes.
    Node node;
    node.line = ev.line;
    node.text = ev.text;
    node.kind = Kind::Text;
    node.decoded = ev.text;
    node.isMerge = ev.plain && ev.text == "<<";
    return attach(node);
  }
  Node node;
  node.line = ev.line;
  node.text = ev.text;
  return onKeptScalar(ev, keep, keep && !inKept, node);
}

namespace {

bool textWithin(std::string_view part, std::string_view whole) {
  const auto p = reinterpret_cast<std::uintptr_t>(part.data());
  const auto w = reinterpret_cast<std::uintptr_t>(whole.data());
  return p >= w && p <= w + whole.size();
}

}  // namespace

// A scalar that is kept, or tagged: the tag may refuse the text. Apart from
// onScalar, whose common case stays small.
Status Composer::onKeptScalar(const Event& ev, bool keep, bool pool,
                              Node& node) {
  const std::string tag = ev.tag.empty() ? std::string() : shortTag(ev.tag);
  node.isMerge =
      ev.text == "<<" && ((ev.plain && ev.tag.empty()) || tag == "!!merge");
  Value scratch;
  const bool direct = keep && !pool;
  Value* v = direct ? arena_.newValue() : &scratch;
  const std::string_view text = direct ? arena_.copyText(ev.text) : ev.text;
  if (!ev.tag.empty()) {
    if (Status st = resolveTagged(tag, text, arena_, v); !st) {
      if (out_.deferred.empty())
        out_.deferred = "yaml: " + st.error();
      v->setKind(Kind::Text);
      v->setText(text);
    }
    node.strTag = tag == "!!str";
  } else if (ev.plain && !node.isMerge) {
    resolvePlain(text, arena_, v);
    node.strTag = v->kind() == Kind::Text;
  } else {
    v->setKind(Kind::Text);
    v->setText(text);
    node.strTag = true;
  }
  node.kind = v->kind();
  node.text = text;
  node.decoded = v->text();
  node.tag = ev.tag.empty() ? kindTag(v->kind()) : std::string_view(tag);
  if (pool)
    node.value = pool_.scalar(*v, !textWithin(v->text(), ev.text));
  else if (keep)
    node.value = v;
  node.cost = scalarCost(*v);
  if (node.isMerge)
    node.strTag = false;
  if (!ev.anchor.empty()) {
    anchors_.bind(ev.anchor,
                  Anchored{node.value, node.cost, node.strTag, false});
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
  node.strTag = an.strTag;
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
  const bool inKept = childInKept();
  st.keep = childKeep(inKept) || !ev.anchor.empty();
  st.pool = st.keep && !inKept;
  st.isRoot = depth_ == 0 && isMap;
  st.flow = ev.flow;
  if (ev.flow)
    ++flowDepth_;
  st.line = ev.line;
  st.cost = isMap ? kMapCost : kListCost;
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
  Node node;
  node.kind = isMap ? Kind::TextMap : Kind::List;
  node.line = f.st.line;
  node.cost = f.st.cost;
  node.listOfMaps = !isMap && f.st.allMaps;
  if (f.st.keep) {
    if (isMap && f.st.pool && f.st.textKeyed && !f.st.mayRepeat &&
        f.mergeSources.empty()) {
      node.value = pool_.mapping(Kind::TextMap, f.entries);
    } else if (isMap) {
      node.value = buildMapping(f.entries, f.mergeSources, f.st.textKeyed,
                                f.st.mayRepeat, hash_, arena_);
      if (f.st.pool)
        node.value = pool_.collection(node.value);
      node.kind = node.value->kind();
    } else if (f.st.pool) {
      node.value = pool_.list(f.items);
    } else {
      node.value = newList(f.items, arena_);
    }
  }
  if (isMap)
    keys_.close();
  if (f.st.flow)
    --flowDepth_;
  if (f.st.isRoot)
    rootMerges_ = std::move(f.mergeSources);
  if (!f.anchor.empty()) {
    anchors_.bind(f.anchor,
                  Anchored{node.value, node.cost, false, node.listOfMaps});
  }
  --depth_;
  return attach(node);
}

// Adds a finished node to the innermost open collection, or makes it the
// root.
Status Composer::attach(const Node& node) {
  if (depth_ == 0) {
    if (out_.haveRoot)
      return Error{"yaml: unexpected event"};
    out_.haveRoot = true;
    out_.rootKind = node.kind;
    out_.rootLine = node.line;
    out_.rootTag = node.tag;
    out_.rootText = node.text;
    return Ok{};
  }
  Frame& f = frames_[depth_ - 1];
  FrameState& st = f.st;
  st.cost = addCost(st.cost, node.cost);
  const bool isMap = isMapKind(node.kind);
  if (!st.isMap) {
    if (!isMap)
      st.allMaps = false;
    if (st.role == Role::MergeValue)
      requireMergeSource(isMap, node.line);
    if (st.keep)
      f.items.push_back(node.value);
    return Ok{};
  }
  if (st.expectKey) {
    const bool isCollection = isCollectionKind(node.kind);
    if (isCollection && node.isAlias)
      defer(node.line, "invalid map key: a list or mapping cannot be a key");
    keys_.key(node.text, node.isAlias, node.line);
    if (!node.isMerge && !node.strTag)
      st.textKeyed = false;
    if (node.isAlias)
      st.mayRepeat = true;
    if (st.isRoot) {
      st.keyIsKept = !node.isMerge && node.kind != Kind::Null &&
                     !isCollection && node.decoded == keepKey_;
    }
    st.keyIsMerge = node.isMerge;
    st.keyValue = node.value;
    st.expectKey = false;
    return Ok{};
  }
  st.expectKey = true;
  if (st.keyIsMerge) {
    requireMergeSource(isMap || (node.kind == Kind::List && node.listOfMaps),
                       node.line);
    if (node.value != nullptr) {
      if (isMap) {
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
  if (st.isRoot) {
    if (st.keyIsKept)
      keptExplicit_ = node.value;
    return Ok{};
  }
  if (st.keep && st.keyValue != nullptr && node.value != nullptr)
    f.entries.push_back(Entry{st.keyValue, node.value});
  return Ok{};
}

Composed Composer::finish() {
  if (isMapKind(out_.rootKind))
    out_.kept =
        lookupMapping(keepKey_, keptExplicit_, rootMerges_, hash_, arena_);
  return std::move(out_);
}

}  // namespace marlix
