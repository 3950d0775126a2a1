#include "yaml_decode.h"

#include <sys/mman.h>
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quote.h"
#include "yaml_resolve.h"

namespace marlix {

namespace {

constexpr std::size_t kMaxDepth = 10000;
constexpr std::string_view kDictKey = "x-yav-dict";
constexpr std::string_view kRootTarget = "map[string]interface {}";

// Aliases share their anchored value, so a small document can name an
// enormous expansion. Every node costs its text length plus one; an alias
// costs what its anchor costs. The sum may exceed the document's own size
// only by this much before decoding stops.
constexpr std::uint64_t kAliasAllowance = 64u << 20;
constexpr std::uint64_t kAliasFactor = 4;

std::uint64_t addCost(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

bool isMapKind(Kind k) {
  return k == Kind::TextMap || k == Kind::GenMap;
}

bool isCollectionKind(Kind k) {
  return k == Kind::List || isMapKind(k);
}

int lineOf(const yaml_mark_t& mark) {
  return static_cast<int>(mark.line) + 1;
}

std::string_view viewOf(const yaml_char_t* p, std::size_t n) {
  return p == nullptr ? std::string_view()
                      : std::string_view(reinterpret_cast<const char*>(p), n);
}

std::string_view viewOf(const yaml_char_t* p) {
  return p == nullptr ? std::string_view()
                      : std::string_view(reinterpret_cast<const char*>(p));
}

// Key texts of the mappings that are still open, for the duplicate check.
// Mappings nest, so their texts are freed in stack order: a closing mapping
// gives back everything allocated since it opened. Blocks are kept for
// reuse, so a mapping that opens at a block's end and closes again does not
// allocate and free a block each time.
class TextStack {
 public:
  struct Mark {
    std::size_t block;
    std::size_t used;
  };

  explicit TextStack(bool large) : large_(large) {}
  TextStack(const TextStack&) = delete;
  TextStack& operator=(const TextStack&) = delete;
  ~TextStack() {
    for (const Block& b : blocks_)
      LargeAllocator<char>().deallocate(b.data, b.size);
  }

  Mark mark() const { return {current_, used_}; }

  void release(Mark m) {
    current_ = m.block;
    used_ = m.used;
  }

  std::string_view copy(std::string_view text) {
    if (text.empty())
      return {};
    if (current_ == 0 || used_ + text.size() > blocks_[current_ - 1].size) {
      // The next kept block that is large enough, else a new one there.
      if (current_ < blocks_.size() && blocks_[current_].size < text.size()) {
        for (std::size_t i = current_; i < blocks_.size(); ++i)
          LargeAllocator<char>().deallocate(blocks_[i].data, blocks_[i].size);
        blocks_.resize(current_);
      }
      if (current_ == blocks_.size()) {
        // A small document fills only a little of the first block.
        std::size_t size = std::max(
            blocks_.empty() && !large_ ? kFirstBlock : kBlock, text.size());
        blocks_.push_back(Block{LargeAllocator<char>().allocate(size), size});
      }
      ++current_;
      used_ = 0;
    }
    char* p = blocks_[current_ - 1].data + used_;
    std::memcpy(p, text.data(), text.size());
    used_ += text.size();
    return {p, text.size()};
  }

 private:
  static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
  static constexpr std::size_t kBlock = kHugePage;
  struct Block {
    char* data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // blocks_[current_ - 1] is being filled
  std::size_t used_ = 0;
  bool large_;  // for a large document: large blocks from the first on
};

// One key of an open mapping, for the duplicate check. The keys of the
// innermost open mapping are the top of one shared stack: a mapping's keys
// are pushed while it is innermost and popped when it closes.
struct KeyRec {
  const char* text;
  std::uint32_t size;  // text size; kAliasBit marks the name of an alias
  std::uint32_t hash;
  std::uint32_t line;
  std::int32_t prev;  // latest earlier key with the same text, or -1
};

constexpr std::uint32_t kAliasBit = 1u << 31;

// Mappings with this many keys are searched by a scan; larger ones get an
// open-addressing index over their keys.
constexpr std::uint32_t kScanKeys = 16;
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

struct DupItem {
  std::uint64_t ordinal;  // which mapping, in document order
  std::uint32_t i;
  std::uint32_t j;
  std::string text;  // message line without its indent
};

// A finished node as its parent sees it.
struct Node {
  const Value* value = nullptr;  // set when the node was materialised
  Kind kind = Kind::Null;
  bool isAlias = false;
  bool isMerge = false;  // a plain << (or !!merge) scalar
  bool strTag = false;   // a text scalar whose tag reads !!str: a text key
  bool anyListOfMaps = false;
  std::string_view text;     // scalar text as written, or the alias name
  std::string_view decoded;  // scalar text after its tag (e.g. !!binary)
  std::string_view tag;      // short tag of a scalar, valid during its event
  int line = 0;
  std::uint64_t cost = 0;
};

enum class Role { Root, Item, Key, Value, MergeValue, MergeItem };

// An open collection. Frames are kept when they close and reused by the
// next collection at the same depth, so their vectors keep their capacity
// and an ordinary document allocates nothing per collection.
struct Frame {
  bool isMap = false;
  bool build = false;
  bool isRoot = false;
  Role role = Role::Root;
  std::string anchor;
  int line = 0;
  std::uint64_t ordinal = 0;
  std::uint64_t cost = 1;
  TextStack::Mark textMark{};

  // Sequences.
  LargeVector<const Value*> items;
  bool allMaps = true;  // every item is a mapping

  // Mappings.
  bool expectKey = true;
  bool textKeyed = true;
  bool needUnique = false;
  bool keyIsMerge = false;          // the pending key is a merge key
  const Value* keyValue = nullptr;  // the pending key, when materialised
  bool keyIsDict = false;           // the root's x-yav-dict key is pending
  std::uint32_t keyBase = 0;        // this mapping's first key in the key stack
  // One bit per key hash seen in this mapping (64 buckets): a key whose bit
  // is clear has no earlier equal, so most keys of small mappings need no
  // search at all.
  std::uint64_t seen = 0;
  // Index over the keys once there are more than kScanKeys: each slot holds
  // a text hash (high half) and 1 + the key's stack position (low half), or
  // 0 when empty. Only the latest key of each text is indexed.
  LargeVector<std::uint64_t> slots;
  std::uint32_t indexed = 0;
  LargeVector<Entry> entries;
  std::vector<const Value*> mergeSources;
};

struct Anchor {
  const Value* value = nullptr;  // null while the anchored node is still open
  std::uint64_t cost = 0;
  bool strTag = false;
  bool listOfMaps = false;
};

struct KeyHash {
  std::size_t operator()(const Value* v) const {
    std::size_t h = static_cast<std::size_t>(v->kind) * 0x9e3779b97f4a7c15ull;
    switch (v->kind) {
      case Kind::Text:
        return h ^ std::hash<std::string_view>()(v->text);
      case Kind::Int:
        return h ^ std::hash<std::int64_t>()(v->i);
      case Kind::Uint:
        return h ^ std::hash<std::uint64_t>()(v->u);
      case Kind::Float:
        return h ^ std::hash<double>()(v->f == 0 ? 0.0 : v->f);
      case Kind::Bool:
        return h ^ static_cast<std::size_t>(v->b);
      case Kind::Time:
        return h ^ std::hash<std::uint64_t>()(
                       static_cast<std::uint64_t>(v->time.sec) * 1000000007u +
                       static_cast<std::uint64_t>(v->time.nsec));
      default:
        return h;
    }
  }
};

struct KeyEq {
  bool operator()(const Value* a, const Value* b) const {
    return sameKey(*a, *b);
  }
};

// A document of this size is in a large buffer (see large_memory.h), and
// fills large buffers of its own anyway.
bool isLarge(std::string_view bytes) {
  return bytes.size() >= kLargeBytes;
}

class Composer {
 public:
  Composer(std::string_view bytes, Arena& arena, bool releaseInput)
      : bytes_(bytes), arena_(arena), keyTexts_(isLarge(bytes)) {
    // Starting with large buffers spares the faults of growing through
    // small ones.
    if (isLarge(bytes)) {
      arena_.expectLarge();
      keys_.reserve(kLargeBytes / sizeof(KeyRec));
    }
    aliasLimit_ = addCost(kAliasAllowance, kAliasFactor * bytes.size());
    // A large buffer is a mapping of its own, aligned to huge pages, and
    // is given back a huge page at a time; a small one is not worth it.
    if (releaseInput && isLarge(bytes)) {
      released_ = reinterpret_cast<std::uintptr_t>(bytes.data());
      releaseEnd_ = released_ + bytes.size();
    }
  }

  Result<Document> run();

 private:
  // Each handler returns false after setting fatal_ for an error that ends
  // decoding at once.
  bool onEvent(const yaml_event_t& ev);
  bool onScalar(const yaml_event_t& ev);
  bool onAlias(const yaml_event_t& ev);
  bool onStart(const yaml_event_t& ev, bool isMap);
  bool onEnd(bool isMap);
  bool attach(const Node& node);
  Frame& pushFrame();
  void startAnchor(std::string_view name);
  void bindAnchor(const std::string& name, const Node& node);
  bool childBuild() const;
  Role childRole() const;
  void requireMergeSource(bool ok, int line);
  void deferError(std::string msg);
  const Value* finishMap(Frame& f);
  const Value* textKey(const Value* key);
  void noteKey(Frame& f, std::string_view text, bool isAlias, int line);
  [[gnu::cold, gnu::noinline]] void noteDuplicate(const Frame& f,
                                                  std::int32_t prev,
                                                  std::uint32_t j,
                                                  std::string_view text,
                                                  int line);
  bool attachPlain(std::string_view raw, bool plain, int line);
  std::int32_t findKey(Frame& f, std::string_view text, std::uint32_t size,
                       std::uint32_t hash, std::size_t* slot);
  void growIndex(Frame& f);
  std::size_t probeIndex(const Frame& f, std::string_view text,
                         std::uint32_t size, std::uint32_t hash) const;
  void indexKey(Frame& f, std::uint32_t pos);
  std::string syntaxError(const yaml_parser_t& parser) const;
  void releaseInput(const yaml_parser_t& parser);
  Result<Document> finish();

  std::string_view bytes_;
  // The whole pages of the input in [released_, releaseEnd_) have not been
  // given back yet; nothing is given back when releaseEnd_ is 0.
  std::uintptr_t released_ = 0;
  std::uintptr_t releaseEnd_ = 0;
  Arena& arena_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open
  std::size_t depth_ = 0;
  LargeVector<KeyRec> keys_;
  std::unordered_map<std::string, Anchor> anchors_;
  TextStack keyTexts_;
  std::vector<DupItem> dups_;
  std::string deferred_;  // the first error that decoding the tree would hit
  std::string fatal_;
  std::uint64_t aliasCost_ = 0;
  std::uint64_t aliasLimit_ = 0;
  std::uint64_t ordinal_ = 0;
  bool done_ = false;

  // The document root, as far as it matters.
  bool haveRoot_ = false;
  Node root_;
  std::string rootTag_;  // root_.tag outlives its event here
  const Value* dict_ = nullptr;
  std::vector<const Value*> rootMerges_;
};

void Composer::deferError(std::string msg) {
  if (deferred_.empty())
    deferred_ = std::move(msg);
}

std::string Composer::syntaxError(const yaml_parser_t& parser) const {
  std::string problem = parser.problem != nullptr
                            ? parser.problem
                            : "unknown problem parsing YAML content";
  if (parser.error == YAML_MEMORY_ERROR)
    return "yaml: out of memory";
  if (parser.error == YAML_READER_ERROR ||
      problem == "found incompatible YAML document") {
    return "yaml: " + problem;
  }
  return "yaml: line " + std::to_string(lineOf(parser.problem_mark)) + ": " +
         problem;
}

// libyaml copies its input into buffers of its own as it goes and never
// reads a byte before input.string.current again.
void Composer::releaseInput(const yaml_parser_t& parser) {
  auto current = reinterpret_cast<std::uintptr_t>(parser.input.string.current);
  if (current < released_ + kHugePage)
    return;
  std::uintptr_t upTo = current / kHugePage * kHugePage;
  madvise(reinterpret_cast<void*>(released_), upTo - released_, MADV_DONTNEED);
  released_ = upTo;
}

Result<Document> Composer::run() {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) {
    return Error{"yaml: out of memory"};
  }
  yaml_parser_set_input_string(
      &parser, reinterpret_cast<const unsigned char*>(bytes_.data()),
      bytes_.size());
  bool ok = true;
  while (!done_) {
    yaml_event_t ev;
    if (yaml_parser_parse(&parser, &ev) == 0) {
      fatal_ = syntaxError(parser);
      ok = false;
      break;
    }
    ok = onEvent(ev);
    bool end = ev.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&ev);
    if (releaseEnd_ != 0)
      releaseInput(parser);
    if (!ok)
      break;
    if (end)
      done_ = true;
  }
  yaml_parser_delete(&parser);
  if (!ok)
    return Error{fatal_};
  return finish();
}

bool Composer::onEvent(const yaml_event_t& ev) {
  switch (ev.type) {
    case YAML_STREAM_START_EVENT:
      return true;
    case YAML_STREAM_END_EVENT:
      if (depth_ != 0) {
        fatal_ = "yaml: unexpected end of stream";
        return false;
      }
      return true;
    case YAML_DOCUMENT_START_EVENT: {
      const yaml_version_directive_t* v =
          ev.data.document_start.version_directive;
      if (v != nullptr && (v->major != 1 || v->minor != 1)) {
        fatal_ = "yaml: found incompatible YAML document";
        return false;
      }
      return true;
    }
    case YAML_DOCUMENT_END_EVENT:
      if (depth_ != 0) {
        fatal_ = "yaml: unexpected end of document";
        return false;
      }
      done_ = true;  // later documents are never decoded
      return true;
    case YAML_ALIAS_EVENT:
      return onAlias(ev);
    case YAML_SCALAR_EVENT:
      return onScalar(ev);
    case YAML_SEQUENCE_START_EVENT:
      return onStart(ev, false);
    case YAML_SEQUENCE_END_EVENT:
      return onEnd(false);
    case YAML_MAPPING_START_EVENT:
      return onStart(ev, true);
    case YAML_MAPPING_END_EVENT:
      return onEnd(true);
    default:
      fatal_ = "yaml: unexpected event";
      return false;
  }
}

Role Composer::childRole() const {
  if (depth_ == 0)
    return Role::Root;
  const Frame& f = frames_[depth_ - 1];
  if (!f.isMap)
    return f.role == Role::MergeValue ? Role::MergeItem : Role::Item;
  if (f.expectKey)
    return Role::Key;
  return f.keyIsMerge ? Role::MergeValue : Role::Value;
}

bool Composer::childBuild() const {
  if (depth_ == 0)
    return false;
  const Frame& f = frames_[depth_ - 1];
  if (f.build)
    return true;
  return f.isRoot && !f.expectKey && (f.keyIsDict || f.keyIsMerge);
}

// Marks the anchor as open: an alias to it inside its own node is refused,
// and a redefinition takes effect from here on.
void Composer::startAnchor(std::string_view name) {
  if (!name.empty())
    anchors_[std::string(name)] = Anchor{};
}

void Composer::bindAnchor(const std::string& name, const Node& node) {
  if (name.empty())
    return;
  Anchor& a = anchors_[name];
  a.value = node.value;
  a.cost = node.cost;
  a.strTag = node.strTag;
  a.listOfMaps = node.anyListOfMaps;
}

bool Composer::onScalar(const yaml_event_t& ev) {
  const auto& s = ev.data.scalar;
  std::string_view raw = viewOf(s.value, s.length);
  std::string_view anchor = viewOf(s.anchor);
  std::string_view rawTag = viewOf(s.tag);
  bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;

  bool build = !anchor.empty() || depth_ == 0 || childBuild();
  if (!build && rawTag.empty())
    return attachPlain(raw, plain, lineOf(ev.start_mark));

  Node node;
  node.line = lineOf(ev.start_mark);
  node.cost = raw.size() + 1;

  // Materialised, or tagged: the tag may refuse the text.
  std::string tag = rawTag.empty() ? std::string() : shortTag(rawTag);
  node.isMerge = raw == "<<" && ((plain && rawTag.empty()) || tag == "!!merge");
  Value scratch;
  Value* v = build ? arena_.newValue() : &scratch;
  std::string_view text = build ? arena_.copyText(raw) : raw;
  if (!rawTag.empty()) {
    Status st = resolveTagged(tag, text, arena_, v);
    if (!st) {
      deferError("yaml: " + st.error());
      v->kind = Kind::Text;
      v->text = text;
    }
    node.strTag = tag == "!!str";
  } else if (plain && !node.isMerge) {
    resolvePlain(text, v);
    node.strTag = v->kind == Kind::Text;
  } else {
    v->kind = Kind::Text;
    v->text = text;
    node.strTag = true;
  }
  node.kind = v->kind;
  node.text = text;  // outlives the event only when materialised
  node.decoded = v->text;
  node.tag = rawTag.empty() ? kindTag(v->kind) : std::string_view(tag);
  if (build)
    node.value = v;
  if (node.isMerge)
    node.strTag = false;

  if (!anchor.empty())
    bindAnchor(std::string(anchor), node);
  return attach(node);
}

// Most scalars of a document: inside a collection, kept by nobody and
// untagged, so only their text can matter (a key's, for the duplicate
// check). What attach does for such a node, without forming one.
bool Composer::attachPlain(std::string_view raw, bool plain, int line) {
  Frame& f = frames_[depth_ - 1];
  f.cost = addCost(f.cost, raw.size() + 1);
  if (!f.isMap) {
    f.allMaps = false;
    if (f.role == Role::MergeValue)
      requireMergeSource(false, line);
    return true;
  }
  if (f.expectKey) {
    const bool isMerge = plain && raw == "<<";
    noteKey(f, raw, false, line);
    if (!isMerge)
      f.textKeyed = false;
    if (f.isRoot)
      f.keyIsDict = !isMerge && raw == kDictKey;
    f.keyIsMerge = isMerge;
    f.keyValue = nullptr;
    f.expectKey = false;
    return true;
  }
  f.expectKey = true;
  if (f.keyIsMerge)
    requireMergeSource(false, line);
  return true;
}

bool Composer::onAlias(const yaml_event_t& ev) {
  std::string name(viewOf(ev.data.alias.anchor));
  int line = lineOf(ev.start_mark);
  auto it = anchors_.find(name);
  if (it == anchors_.end()) {
    fatal_ = "yaml: line " + std::to_string(line) + ": unknown anchor '" +
             name + "' referenced";
    return false;
  }
  const Anchor& a = it->second;
  if (a.value == nullptr) {
    fatal_ = "yaml: line " + std::to_string(line) + ": anchor '" + name +
             "' value contains itself";
    return false;
  }
  aliasCost_ = addCost(aliasCost_, a.cost);
  if (aliasCost_ > aliasLimit_) {
    fatal_ = "yaml: line " + std::to_string(line) +
             ": document contains excessive aliasing";
    return false;
  }
  Node node;
  node.value = a.value;
  node.kind = a.value->kind;
  node.isAlias = true;
  node.strTag = a.strTag;
  node.anyListOfMaps = a.listOfMaps;
  node.text = it->first;
  if (!isCollectionKind(a.value->kind))
    node.decoded = a.value->text;
  node.tag = kindTag(a.value->kind);
  node.line = line;
  node.cost = a.cost;
  return attach(node);
}

// A merge key takes a mapping, or a list whose items are all mappings.
void Composer::requireMergeSource(bool ok, int line) {
  if (!ok) {
    deferError("yaml: line " + std::to_string(line) +
               ": map merge requires map or sequence of maps as the value");
  }
}

Frame& Composer::pushFrame() {
  if (depth_ == frames_.size())
    frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.cost = 1;
  f.items.clear();
  f.allMaps = true;
  f.expectKey = true;
  f.textKeyed = true;
  f.needUnique = false;
  f.keyIsMerge = false;
  f.keyValue = nullptr;
  f.keyIsDict = false;
  f.keyBase = static_cast<std::uint32_t>(keys_.size());
  f.seen = 0;
  f.slots.clear();
  f.indexed = 0;
  f.entries.clear();
  f.mergeSources.clear();
  return f;
}

bool Composer::onStart(const yaml_event_t& ev, bool isMap) {
  if (depth_ >= kMaxDepth) {
    fatal_ = "yaml: line " + std::to_string(lineOf(ev.start_mark)) +
             ": exceeded max depth of " + std::to_string(kMaxDepth);
    return false;
  }
  std::string_view anchor = isMap ? viewOf(ev.data.mapping_start.anchor)
                                  : viewOf(ev.data.sequence_start.anchor);
  Role role = childRole();
  bool build = childBuild() || !anchor.empty();
  bool isRoot = depth_ == 0 && isMap;
  Frame& f = pushFrame();
  f.isMap = isMap;
  f.role = role;
  f.build = build;
  f.isRoot = isRoot;
  f.line = lineOf(ev.start_mark);
  if (!anchor.empty() || !f.anchor.empty())
    f.anchor.assign(anchor);
  if (isMap) {
    f.ordinal = ordinal_++;
    f.textMark = keyTexts_.mark();
  }
  if (f.role == Role::Key) {
    deferError("yaml: line " + std::to_string(f.line) +
               ": invalid map key: a list or mapping cannot be a key");
  }
  startAnchor(anchor);
  return true;
}

const Value* Composer::textKey(const Value* key) {
  if (key->kind == Kind::Text)
    return key;
  if (key->kind == Kind::Null)
    return nullptr;
  Value* v = arena_.newValue();
  v->kind = Kind::Text;
  // A collection key has failed the decode already; it has no text.
  if (!isCollectionKind(key->kind))
    v->text = key->text;
  return v;
}

const Value* Composer::finishMap(Frame& f) {
  Value* v = arena_.newValue();
  v->kind = f.textKeyed ? Kind::TextMap : Kind::GenMap;
  if (!f.needUnique && f.mergeSources.empty() && f.textKeyed) {
    // The duplicate check has refused equal texts already.
    auto out = arena_.newEntries(f.entries.size());
    std::copy(f.entries.begin(), f.entries.end(), out.begin());
    v->entries = out;
    return v;
  }
  // Equal keys keep the later explicit entry; merged entries fill in only
  // keys that are still missing, earlier sources first.
  std::vector<Entry> entries;
  entries.reserve(f.entries.size());
  std::unordered_map<const Value*, std::size_t, KeyHash, KeyEq> index;
  for (const Entry& e : f.entries) {
    auto [it, fresh] = index.emplace(e.key, entries.size());
    if (fresh) {
      entries.push_back(e);
    } else {
      entries[it->second] = e;
    }
  }
  for (const Value* src : f.mergeSources) {
    for (const Entry& e : src->entries) {
      const Value* k = f.textKeyed ? textKey(e.key) : e.key;
      if (k == nullptr)
        continue;
      if (index.emplace(k, entries.size()).second) {
        entries.push_back(Entry{k, e.value});
      }
    }
  }
  auto out = arena_.newEntries(entries.size());
  std::copy(entries.begin(), entries.end(), out.begin());
  v->entries = out;
  return v;
}

bool Composer::onEnd(bool isMap) {
  if (depth_ == 0 || frames_[depth_ - 1].isMap != isMap ||
      (isMap && !frames_[depth_ - 1].expectKey)) {
    fatal_ = "yaml: unexpected event";
    return false;
  }
  Frame& f = frames_[depth_ - 1];
  Node node;
  node.kind = isMap ? Kind::TextMap : Kind::List;
  node.line = f.line;
  node.cost = f.cost;
  node.anyListOfMaps = !isMap && f.allMaps;
  if (f.build) {
    if (isMap) {
      node.value = finishMap(f);
      node.kind = node.value->kind;
    } else {
      Value* v = arena_.newValue();
      v->kind = Kind::List;
      auto out = arena_.newItems(f.items.size());
      std::copy(f.items.begin(), f.items.end(), out.begin());
      v->items = out;
      node.value = v;
    }
  }
  if (isMap) {
    keyTexts_.release(f.textMark);
    keys_.resize(f.keyBase);
    // The one large index of a document (its dictionary, say) need not
    // outlive the mapping.
    if (f.slots.capacity() > (std::size_t{1} << 16))
      LargeVector<std::uint64_t>().swap(f.slots);
  }
  if (f.isRoot)
    rootMerges_ = std::move(f.mergeSources);
  bindAnchor(f.anchor, node);
  --depth_;  // f stays as it is until the next collection at its depth
  return attach(node);
}

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h = (h ^ v) * 0x9e3779b97f4a7c15u;
  return h ^ h >> 29;
}

// A hash of a key's text and kind (`size` carries both), cheap for the
// short keys documents are made of; every byte counts.
std::uint32_t hashKey(std::string_view text, std::uint32_t size) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = size;
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8)
      h = mix(h, load64(p));
    h = mix(h, load64(p + n - 8));
  } else if (n >= 4) {
    h = mix(h, load32(p) | std::uint64_t{load32(p + n - 4)} << 32);
  } else if (n > 0) {
    auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    h = mix(h, byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
  }
  // The index takes its slot from the low bits, which the multiplications
  // above leave weak for keys that differ only near their end ("/items/1",
  // "/items/2"): fold and multiply once more.
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93u;
  return static_cast<std::uint32_t>(h >> 32);
}

bool sameText(const KeyRec& k, std::string_view text, std::uint32_t size,
              std::uint32_t hash) {
  return k.hash == hash && k.size == size &&
         (text.empty() || std::memcmp(k.text, text.data(), text.size()) == 0);
}

}  // namespace

// Makes room in f's index for one more key, keeping it at most half full.
void Composer::growIndex(Frame& f) {
  if ((f.indexed + 1) * 2 <= f.slots.size())
    return;
  LargeVector<std::uint64_t> old;
  old.swap(f.slots);
  f.slots.assign(std::max<std::size_t>(64, old.size() * 2), 0);
  const std::size_t mask = f.slots.size() - 1;
  for (std::uint64_t e : old) {
    if (e == 0)
      continue;
    std::size_t i = (e >> 32) & mask;
    while (f.slots[i] != 0)
      i = (i + 1) & mask;
    f.slots[i] = e;
  }
}

// The index slot of the latest key of f with this text, or else the empty
// slot where such a key goes. Call growIndex first.
std::size_t Composer::probeIndex(const Frame& f, std::string_view text,
                                 std::uint32_t size, std::uint32_t hash) const {
  const std::size_t mask = f.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t e = f.slots[i];
    // The hash in the slot spares a look at the key for most mismatches.
    if (e == 0 ||
        ((e >> 32) == hash && sameText(keys_[static_cast<std::uint32_t>(e) - 1],
                                       text, size, hash))) {
      return i;
    }
  }
}

// Enters key `pos` of the stack into f's index, over the entry of an
// earlier key with the same text.
void Composer::indexKey(Frame& f, std::uint32_t pos) {
  const KeyRec& k = keys_[pos];
  growIndex(f);
  const std::size_t i = probeIndex(
      f, std::string_view(k.text, k.size & ~kAliasBit), k.size, k.hash);
  if (f.slots[i] == 0)
    ++f.indexed;
  f.slots[i] = std::uint64_t{k.hash} << 32 | (pos + 1);
}

// The stack position of the latest key of f with this text, or -1. Marks
// the text's bucket as seen; in an indexed mapping, sets *slot to where the
// key about to be pushed goes in the index.
std::int32_t Composer::findKey(Frame& f, std::string_view text,
                               std::uint32_t size, std::uint32_t hash,
                               std::size_t* slot) {
  const std::uint32_t top = static_cast<std::uint32_t>(keys_.size());
  if (top - f.keyBase <= kScanKeys) {
    const std::uint64_t bit = std::uint64_t{1} << (hash >> 26);
    const bool maybe = (f.seen & bit) != 0;
    f.seen |= bit;
    if (!maybe)
      return -1;
    for (std::uint32_t p = top; p-- > f.keyBase;) {
      if (sameText(keys_[p], text, size, hash))
        return static_cast<std::int32_t>(p);
    }
    return -1;
  }
  if (f.slots.empty()) {
    for (std::uint32_t p = f.keyBase; p < top; ++p)
      indexKey(f, p);
  }
  growIndex(f);
  *slot = probeIndex(f, text, size, hash);
  const std::uint64_t e = f.slots[*slot];
  return e == 0 ? -1
                : static_cast<std::int32_t>(static_cast<std::uint32_t>(e) - 1);
}

// Every earlier occurrence of a key pairs with the one at position j.
void Composer::noteDuplicate(const Frame& f, std::int32_t prev, std::uint32_t j,
                             std::string_view keyText, int line) {
  for (std::int32_t k = prev; k >= 0;) {
    const KeyRec& e = keys_[static_cast<std::size_t>(k)];
    dups_.push_back(DupItem{
        f.ordinal, static_cast<std::uint32_t>(k) - f.keyBase, j,
        "line " + std::to_string(line) + ": mapping key " + quoteText(keyText) +
            " already defined at line " + std::to_string(e.line)});
    k = e.prev;
  }
}

void Composer::noteKey(Frame& f, std::string_view keyText, bool isAlias,
                       int line) {
  const std::uint32_t pos = static_cast<std::uint32_t>(keys_.size());
  const std::uint32_t j = pos - f.keyBase;
  const std::uint32_t size =
      static_cast<std::uint32_t>(keyText.size()) | (isAlias ? kAliasBit : 0);
  const std::uint32_t hash = hashKey(keyText, size);
  std::size_t slot = kNoSlot;
  std::int32_t prev = findKey(f, keyText, size, hash, &slot);
  const char* text;
  if (prev < 0) {
    text = keyTexts_.copy(keyText).data();
  } else {
    text = keys_[static_cast<std::size_t>(prev)].text;
    noteDuplicate(f, prev, j, keyText, line);
  }
  keys_.push_back(
      KeyRec{text, size, hash, static_cast<std::uint32_t>(line), prev});
  if (slot != kNoSlot) {
    if (f.slots[slot] == 0)
      ++f.indexed;
    f.slots[slot] = std::uint64_t{hash} << 32 | (pos + 1);
  }
}

bool Composer::attach(const Node& node) {
  if (depth_ == 0) {
    if (haveRoot_) {
      fatal_ = "yaml: unexpected event";
      return false;
    }
    haveRoot_ = true;
    root_ = node;
    rootTag_ = node.tag;
    root_.tag = rootTag_;
    return true;
  }
  Frame& f = frames_[depth_ - 1];
  f.cost = addCost(f.cost, node.cost);
  if (!f.isMap) {
    bool isMap = isMapKind(node.kind);
    if (!isMap)
      f.allMaps = false;
    if (f.role == Role::MergeValue)
      requireMergeSource(isMap, node.line);
    if (f.build)
      f.items.push_back(node.value);
    return true;
  }
  if (f.expectKey) {
    bool isCollection = isCollectionKind(node.kind);
    if (isCollection && node.isAlias) {
      deferError("yaml: line " + std::to_string(node.line) +
                 ": invalid map key: a list or mapping cannot be a key");
    }
    noteKey(f, node.text, node.isAlias, node.line);
    if (!node.isMerge && !node.strTag)
      f.textKeyed = false;
    if (node.isAlias)
      f.needUnique = true;
    if (f.isRoot) {
      f.keyIsDict = !node.isMerge && node.kind != Kind::Null && !isCollection &&
                    node.decoded == kDictKey;
    }
    f.keyIsMerge = node.isMerge;
    f.keyValue = node.value;
    f.expectKey = false;
    return true;
  }
  f.expectKey = true;
  if (f.keyIsMerge) {
    bool isMap = isMapKind(node.kind);
    requireMergeSource(isMap || (node.kind == Kind::List && node.anyListOfMaps),
                       node.line);
    if (node.value != nullptr) {
      if (isMap) {
        f.mergeSources.push_back(node.value);
      } else if (node.kind == Kind::List) {
        for (const Value* item : node.value->items) {
          if (isMapKind(item->kind)) {
            f.mergeSources.push_back(item);
          }
        }
      }
    }
    return true;
  }
  if (f.isRoot) {
    if (f.keyIsDict)
      dict_ = node.value;
    return true;
  }
  if (f.build && f.keyValue != nullptr && node.value != nullptr) {
    f.entries.push_back(Entry{f.keyValue, node.value});
  }
  return true;
}

Result<Document> Composer::finish() {
  Document doc;
  if (!haveRoot_)
    return doc;
  const std::string item = "yaml: unmarshal errors:\n  line ";
  if (root_.kind == Kind::List) {
    return Error{item + std::to_string(root_.line) +
                 ": cannot unmarshal !!seq into " + std::string(kRootTarget)};
  }
  if (!isMapKind(root_.kind)) {
    if (!deferred_.empty())
      return Error{deferred_};
    if (root_.kind == Kind::Null)
      return doc;
    std::string_view text = root_.text;
    std::string shown = text.size() > 10
                            ? std::string(text.substr(0, 7)) + "..."
                            : std::string(text);
    return Error{item + std::to_string(root_.line) + ": cannot unmarshal " +
                 std::string(root_.tag) + " `" + shown + "` into " +
                 std::string(kRootTarget)};
  }
  if (!deferred_.empty())
    return Error{deferred_};
  if (!dups_.empty()) {
    std::stable_sort(dups_.begin(), dups_.end(),
                     [](const DupItem& a, const DupItem& b) {
                       if (a.ordinal != b.ordinal)
                         return a.ordinal < b.ordinal;
                       if (a.i != b.i)
                         return a.i < b.i;
                       return a.j < b.j;
                     });
    std::string msg = "yaml: unmarshal errors:";
    for (const DupItem& d : dups_) {
      msg += "\n  ";
      msg += d.text;
    }
    return Error{msg};
  }
  doc.has_root = true;
  doc.dict = dict_;
  if (doc.dict == nullptr) {
    // An explicit x-yav-dict wins; otherwise the first merge source that
    // holds one.
    for (const Value* src : rootMerges_) {
      for (const Entry& e : src->entries) {
        if (e.key->kind != Kind::Null && !isCollectionKind(e.key->kind) &&
            e.key->text == kDictKey) {
          doc.dict = e.value;
          break;
        }
      }
      if (doc.dict != nullptr)
        break;
    }
  }
  return doc;
}

}  // namespace

Result<Document> decodeDocument(std::string_view bytes, Arena& arena) {
  Composer composer(bytes, arena, false);
  return composer.run();
}

Result<Document> decodeDocument(LargeString&& bytes, Arena& arena) {
  LargeString owned = std::move(bytes);
  bytes.clear();
  Composer composer(owned, arena, true);
  return composer.run();
}

}  // namespace marlix
