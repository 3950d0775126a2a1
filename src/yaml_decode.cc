#include "yaml_decode.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
// gives back everything allocated since it opened.
class TextStack {
 public:
  struct Mark {
    std::size_t block;
    std::size_t used;
  };

  Mark mark() const { return {blocks_.size(), used_}; }

  void release(Mark m) {
    while (blocks_.size() > m.block)
      blocks_.pop_back();
    used_ = m.used;
  }

  std::string_view copy(std::string_view text) {
    if (text.empty())
      return {};
    if (blocks_.empty() || used_ + text.size() > blocks_.back().size) {
      std::size_t size = std::max(kBlock, text.size());
      blocks_.push_back(Block{std::make_unique<char[]>(size), size});
      used_ = 0;
    }
    char* p = blocks_.back().data.get() + used_;
    std::memcpy(p, text.data(), text.size());
    used_ += text.size();
    return {p, text.size()};
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t used_ = 0;
};

struct KeySeen {
  std::uint32_t index;
  std::uint32_t line;
  std::int32_t next;  // earlier occurrence of the same key in `extra`, or -1
};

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
  std::string tag;           // short tag of a scalar, for messages
  int line = 0;
  std::uint64_t cost = 0;
};

enum class Role { Root, Item, Key, Value, MergeValue, MergeItem };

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
  std::vector<const Value*> items;
  bool allMaps = true;  // every item is a mapping

  // Mappings.
  bool expectKey = true;
  std::uint32_t keyCount = 0;
  bool textKeyed = true;
  bool needUnique = false;
  Node key;
  bool keyIsDict = false;  // the root's x-yav-dict key is pending
  std::unordered_map<std::string_view, KeySeen> seen;
  std::unordered_map<std::string_view, KeySeen> seenAliases;
  std::vector<KeySeen> extra;
  std::vector<Entry> entries;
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

class Composer {
 public:
  Composer(std::string_view bytes, Arena& arena)
      : bytes_(bytes), arena_(arena) {
    aliasLimit_ = addCost(kAliasAllowance, kAliasFactor * bytes.size());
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
  bool attach(Node node);
  bool startAnchor(std::string_view name);
  void bindAnchor(const std::string& name, const Node& node);
  bool childBuild() const;
  Role childRole() const;
  void checkMergeSource(Role role, bool isMap, Kind kind, bool listOfMaps,
                        int line);
  void deferError(std::string msg);
  const Value* finishMap(Frame& f);
  const Value* textKey(const Value* key);
  void noteKey(Frame& f, const Node& key);
  std::string syntaxError(const yaml_parser_t& parser) const;
  Result<Document> finish();

  std::string_view bytes_;
  Arena& arena_;
  std::vector<Frame> frames_;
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
      if (!frames_.empty()) {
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
      if (!frames_.empty()) {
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
  if (frames_.empty())
    return Role::Root;
  const Frame& f = frames_.back();
  if (!f.isMap)
    return f.role == Role::MergeValue ? Role::MergeItem : Role::Item;
  if (f.expectKey)
    return Role::Key;
  return f.key.isMerge ? Role::MergeValue : Role::Value;
}

bool Composer::childBuild() const {
  if (frames_.empty())
    return false;
  const Frame& f = frames_.back();
  if (f.build)
    return true;
  return f.isRoot && !f.expectKey && (f.keyIsDict || f.key.isMerge);
}

bool Composer::startAnchor(std::string_view name) {
  if (name.empty())
    return true;
  Anchor& a = anchors_[std::string(name)];
  a = Anchor{};  // a redefinition takes effect from here on
  return true;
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

  Node node;
  node.line = lineOf(ev.start_mark);
  node.cost = raw.size() + 1;
  Role role = childRole();
  bool build = childBuild() || !anchor.empty() || role == Role::Root;
  std::string tag = rawTag.empty() ? std::string() : shortTag(rawTag);
  node.isMerge = raw == "<<" && ((plain && rawTag.empty()) || tag == "!!merge");

  // Only what a parent can still need is decoded: materialised subtrees,
  // keys, and every tagged scalar (its tag may refuse the text).
  bool needValue = build || role == Role::Key || !rawTag.empty();
  if (needValue) {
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
    node.tag = rawTag.empty() ? std::string(kindTag(v->kind)) : tag;
    if (build)
      node.value = v;
  } else {
    node.kind = Kind::Text;
    node.text = raw;
  }
  if (node.isMerge)
    node.strTag = false;

  if (!anchor.empty()) {
    startAnchor(anchor);
    bindAnchor(std::string(anchor), node);
  }
  return attach(std::move(node));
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
  node.decoded = a.value->text;
  node.tag = std::string(kindTag(a.value->kind));
  node.line = line;
  node.cost = a.cost;
  return attach(std::move(node));
}

// A merge key takes a mapping, or a list whose items are all mappings.
void Composer::checkMergeSource(Role role, bool isMap, Kind kind,
                                bool listOfMaps, int line) {
  bool ok =
      isMap || (role == Role::MergeValue && kind == Kind::List && listOfMaps);
  if (!ok) {
    deferError("yaml: line " + std::to_string(line) +
               ": map merge requires map or sequence of maps as the value");
  }
}

bool Composer::onStart(const yaml_event_t& ev, bool isMap) {
  if (frames_.size() >= kMaxDepth) {
    fatal_ = "yaml: line " + std::to_string(lineOf(ev.start_mark)) +
             ": exceeded max depth of " + std::to_string(kMaxDepth);
    return false;
  }
  std::string_view anchor = isMap ? viewOf(ev.data.mapping_start.anchor)
                                  : viewOf(ev.data.sequence_start.anchor);
  Frame f;
  f.isMap = isMap;
  f.role = childRole();
  f.build = childBuild() || !anchor.empty();
  f.isRoot = frames_.empty() && isMap;
  f.line = lineOf(ev.start_mark);
  f.anchor = std::string(anchor);
  if (isMap) {
    f.ordinal = ordinal_++;
    f.textMark = keyTexts_.mark();
  }
  if (f.role == Role::Key) {
    deferError("yaml: line " + std::to_string(f.line) +
               ": invalid map key: a list or mapping cannot be a key");
  }
  startAnchor(anchor);
  frames_.push_back(std::move(f));
  return true;
}

const Value* Composer::textKey(const Value* key) {
  if (key->kind == Kind::Text)
    return key;
  if (key->kind == Kind::Null)
    return nullptr;
  Value* v = arena_.newValue();
  v->kind = Kind::Text;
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
  if (frames_.empty() || frames_.back().isMap != isMap ||
      (isMap && !frames_.back().expectKey)) {
    fatal_ = "yaml: unexpected event";
    return false;
  }
  Frame f = std::move(frames_.back());
  frames_.pop_back();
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
  if (isMap)
    keyTexts_.release(f.textMark);
  if (f.isRoot)
    rootMerges_ = std::move(f.mergeSources);
  bindAnchor(f.anchor, node);
  return attach(std::move(node));
}

void Composer::noteKey(Frame& f, const Node& key) {
  std::uint32_t j = f.keyCount++;
  auto& table = key.isAlias ? f.seenAliases : f.seen;
  auto it = table.find(key.text);
  if (it == table.end()) {
    table.emplace(keyTexts_.copy(key.text),
                  KeySeen{j, static_cast<std::uint32_t>(key.line), -1});
    return;
  }
  // Every earlier occurrence pairs with this one.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> earlier;
  for (const KeySeen* k = &it->second;;) {
    earlier.emplace_back(k->index, k->line);
    if (k->next < 0)
      break;
    k = &f.extra[static_cast<std::size_t>(k->next)];
  }
  for (const auto& [i, line] : earlier) {
    dups_.push_back(DupItem{f.ordinal, i, j,
                            "line " + std::to_string(key.line) +
                                ": mapping key " + quoteText(key.text) +
                                " already defined at line " +
                                std::to_string(line)});
  }
  f.extra.push_back(it->second);
  it->second = KeySeen{j, static_cast<std::uint32_t>(key.line),
                       static_cast<std::int32_t>(f.extra.size() - 1)};
}

bool Composer::attach(Node node) {
  if (frames_.empty()) {
    if (haveRoot_) {
      fatal_ = "yaml: unexpected event";
      return false;
    }
    haveRoot_ = true;
    root_ = std::move(node);
    return true;
  }
  Frame& f = frames_.back();
  f.cost = addCost(f.cost, node.cost);
  if (!f.isMap) {
    bool isMap = node.kind == Kind::TextMap || node.kind == Kind::GenMap;
    if (!isMap)
      f.allMaps = false;
    if (f.role == Role::MergeValue) {
      checkMergeSource(Role::MergeItem, isMap, node.kind, false, node.line);
    }
    if (f.build)
      f.items.push_back(node.value);
    return true;
  }
  if (f.expectKey) {
    bool isCollection = node.kind == Kind::List || node.kind == Kind::TextMap ||
                        node.kind == Kind::GenMap;
    if (isCollection && node.isAlias) {
      deferError("yaml: line " + std::to_string(node.line) +
                 ": invalid map key: a list or mapping cannot be a key");
    }
    noteKey(f, node);
    if (!node.isMerge && !node.strTag)
      f.textKeyed = false;
    if (node.isAlias)
      f.needUnique = true;
    if (f.isRoot) {
      f.keyIsDict = !node.isMerge && node.kind != Kind::Null && !isCollection &&
                    node.decoded == kDictKey;
    }
    f.key = std::move(node);
    f.expectKey = false;
    return true;
  }
  f.expectKey = true;
  if (f.key.isMerge) {
    bool isMap = node.kind == Kind::TextMap || node.kind == Kind::GenMap;
    checkMergeSource(Role::MergeValue, isMap, node.kind, node.anyListOfMaps,
                     node.line);
    if (node.value != nullptr) {
      if (isMap) {
        f.mergeSources.push_back(node.value);
      } else if (node.kind == Kind::List) {
        for (const Value* item : node.value->items) {
          if (item->kind == Kind::TextMap || item->kind == Kind::GenMap) {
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
  if (f.build && f.key.value != nullptr && node.value != nullptr) {
    f.entries.push_back(Entry{f.key.value, node.value});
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
  if (root_.kind != Kind::TextMap && root_.kind != Kind::GenMap) {
    if (!deferred_.empty())
      return Error{deferred_};
    if (root_.kind == Kind::Null)
      return doc;
    std::string_view text = root_.text;
    std::string shown = text.size() > 10
                            ? std::string(text.substr(0, 7)) + "..."
                            : std::string(text);
    return Error{item + std::to_string(root_.line) + ": cannot unmarshal " +
                 root_.tag + " `" + shown + "` into " +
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
        if (e.key->kind != Kind::Null && e.key->text == kDictKey) {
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
  Composer composer(bytes, arena);
  return composer.run();
}

}  // namespace marlix
