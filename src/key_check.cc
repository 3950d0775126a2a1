#include "key_check.h"

#include <algorithm>
#include <cstring>

#include "quote.h"

namespace marlix {

namespace {

constexpr std::uint32_t kAliasBit = 1u << 31;
constexpr std::int32_t kNoGroup = -1;
// Mappings with this many keys are searched by a scan; larger ones get an
// open-addressing index over their keys.
constexpr std::uint32_t kScanKeys = 16;
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

}  // namespace

// Key texts of the open mappings. Mappings nest, so their texts are freed in
// stack order: a closing mapping gives back everything copied since it
// opened. Blocks are kept for reuse.
class KeyChecker::TextStack {
 public:
  struct Mark {
    std::size_t block;
    std::size_t used;
  };

  Mark mark() const { return {current_, used_}; }
  void release(Mark m) {
    current_ = m.block;
    used_ = m.used;
  }

  const char* copy(std::string_view text) {
    if (text.empty())
      return nullptr;
    if (current_ == 0 || used_ + text.size() > blocks_[current_ - 1].size) {
      // The next kept block that is large enough, else a new one there.
      if (current_ < blocks_.size() && blocks_[current_].size < text.size())
        blocks_.resize(current_);
      if (current_ == blocks_.size()) {
        const std::size_t size =
            std::max(blocks_.empty() ? kFirstBlock : kBlock, text.size());
        blocks_.push_back(Block{std::make_unique<char[]>(size), size});
      }
      ++current_;
      used_ = 0;
    }
    char* p = blocks_[current_ - 1].data.get() + used_;
    std::memcpy(p, text.data(), text.size());
    used_ += text.size();
    return p;
  }

 private:
  static constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
  static constexpr std::size_t kBlock = std::size_t{256} << 10;
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // blocks_[current_ - 1] is being filled
  std::size_t used_ = 0;
};

struct KeyChecker::KeyRec {
  const char* text;
  std::uint32_t size;  // text size; kAliasBit marks the name of an alias
  std::uint32_t hash;
  std::uint32_t line;
  std::int32_t group;  // the record group of keys with this text, or kNoGroup
};

// An open mapping.
struct KeyChecker::Level {
  std::uint64_t ordinal = 0;
  std::uint32_t base = 0;  // its first key in keys_
  // One bit per key hash seen (64 buckets): a key whose bit is clear has no
  // earlier equal, so most keys of small mappings need no search at all.
  std::uint64_t seen = 0;
  TextStack::Mark mark{};
  // Index over the keys once there are more than kScanKeys: each slot holds
  // a text hash (high half) and 1 + the key's position in keys_ (low half),
  // or 0 when empty. Only the latest key of each text is indexed.
  std::vector<std::uint64_t> slots;
  std::uint32_t indexed = 0;
};

struct KeyChecker::Record {
  std::uint64_t ordinal;
  std::uint32_t pos;  // position among the mapping's keys
  std::uint32_t line;
  std::int32_t group;
};

KeyChecker::KeyChecker(const TextHash& hash)
    : hash_(hash), texts_(std::make_unique<TextStack>()) {}
KeyChecker::~KeyChecker() = default;

void KeyChecker::open() {
  if (depth_ == levels_.size())
    levels_.emplace_back();
  Level& lv = levels_[depth_++];
  lv.ordinal = ordinal_++;
  lv.base = static_cast<std::uint32_t>(keys_.size());
  lv.seen = 0;
  lv.mark = texts_->mark();
  lv.slots.clear();
  lv.indexed = 0;
}

void KeyChecker::close() {
  Level& lv = levels_[--depth_];
  texts_->release(lv.mark);
  keys_.resize(lv.base);
  // The one large index of a document (its dictionary, say) need not
  // outlive the mapping.
  if (lv.slots.capacity() > (std::size_t{1} << 16))
    std::vector<std::uint64_t>().swap(lv.slots);
}

namespace {

bool sameText(const char* text, std::uint32_t size, std::uint32_t hash,
              std::string_view other, std::uint32_t otherSize,
              std::uint32_t otherHash) {
  return hash == otherHash && size == otherSize &&
         (other.empty() || std::memcmp(text, other.data(), other.size()) == 0);
}

}  // namespace

// Makes room in the index for one more key, keeping it at most half full.
void KeyChecker::growIndex(Level& lv) {
  if ((lv.indexed + 1) * 2 <= lv.slots.size())
    return;
  std::vector<std::uint64_t> old;
  old.swap(lv.slots);
  lv.slots.assign(std::max<std::size_t>(64, old.size() * 2), 0);
  const std::size_t mask = lv.slots.size() - 1;
  for (std::uint64_t e : old) {
    if (e == 0)
      continue;
    std::size_t i = (e >> 32) & mask;
    while (lv.slots[i] != 0)
      i = (i + 1) & mask;
    lv.slots[i] = e;
  }
}

// The slot of the latest key with this text, or the empty slot where such a
// key goes. Call growIndex first.
std::size_t KeyChecker::probe(const Level& lv, std::string_view text,
                              std::uint32_t size, std::uint32_t hash) const {
  const std::size_t mask = lv.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t e = lv.slots[i];
    if (e == 0)
      return i;
    if ((e >> 32) == hash) {
      const KeyRec& k = keys_[static_cast<std::uint32_t>(e) - 1];
      if (sameText(k.text, k.size, k.hash, text, size, hash))
        return i;
    }
  }
}

void KeyChecker::indexKey(Level& lv, std::uint32_t pos) {
  const KeyRec& k = keys_[pos];
  growIndex(lv);
  const std::size_t i =
      probe(lv, std::string_view(k.text, k.size & ~kAliasBit), k.size, k.hash);
  if (lv.slots[i] == 0)
    ++lv.indexed;
  lv.slots[i] = std::uint64_t{k.hash} << 32 | (pos + 1);
}

// The position in keys_ of the latest key with this text among the keys of
// a small mapping, from the newest back, or -1.
std::int32_t KeyChecker::scan(const Level& lv, std::string_view text,
                              std::uint32_t size, std::uint32_t hash) const {
  for (std::uint32_t p = static_cast<std::uint32_t>(keys_.size());
       p-- > lv.base;) {
    const KeyRec& k = keys_[p];
    if (sameText(k.text, k.size, k.hash, text, size, hash))
      return static_cast<std::int32_t>(p);
  }
  return -1;
}

// The same for a mapping past kScanKeys keys, through its index (built on
// the first call); *slot is where the new key goes.
std::int32_t KeyChecker::findIndexed(Level& lv, std::string_view text,
                                     std::uint32_t size, std::uint32_t hash,
                                     std::size_t* slot) {
  if (lv.slots.empty()) {
    const auto top = static_cast<std::uint32_t>(keys_.size());
    for (std::uint32_t p = lv.base; p < top; ++p)
      indexKey(lv, p);
  }
  growIndex(lv);
  *slot = probe(lv, text, size, hash);
  const std::uint64_t e = lv.slots[*slot];
  return e == 0 ? -1
                : static_cast<std::int32_t>(static_cast<std::uint32_t>(e) - 1);
}

void KeyChecker::noteDuplicate(const Level& lv, std::uint32_t prev,
                               std::uint32_t pos, std::string_view text,
                               int line) {
  KeyRec& earlier = keys_[prev];
  if (earlier.group == kNoGroup) {
    earlier.group = static_cast<std::int32_t>(groupTexts_.size());
    groupTexts_.emplace_back(text);
    records_.push_back(
        Record{lv.ordinal, prev - lv.base, earlier.line, earlier.group});
  }
  records_.push_back(Record{lv.ordinal, pos - lv.base,
                            static_cast<std::uint32_t>(line), earlier.group});
}

void KeyChecker::key(std::string_view text, bool isAlias, int line) {
  Level& lv = levels_[depth_ - 1];
  const std::uint32_t pos = static_cast<std::uint32_t>(keys_.size());
  const std::uint32_t size =
      static_cast<std::uint32_t>(text.size()) | (isAlias ? kAliasBit : 0);
  const std::uint32_t hash = hashKey(text);
  std::size_t slot = kNoSlot;
  std::int32_t prev = -1;
  if (pos - lv.base <= kScanKeys) {
    // Most keys of a small mapping find their hash bit clear: no earlier
    // key can equal them, and there is nothing to search.
    const std::uint64_t bit = std::uint64_t{1} << (hash >> 26);
    const bool maybe = (lv.seen & bit) != 0;
    lv.seen |= bit;
    if (maybe)
      prev = scan(lv, text, size, hash);
  } else {
    prev = findIndexed(lv, text, size, hash, &slot);
  }
  KeyRec rec{nullptr, size, hash, static_cast<std::uint32_t>(line), kNoGroup};
  if (prev < 0) {
    rec.text = texts_->copy(text);
  } else {
    const auto p = static_cast<std::uint32_t>(prev);
    noteDuplicate(lv, p, pos, text, line);
    rec.text = keys_[p].text;
    rec.group = keys_[p].group;
  }
  keys_.push_back(rec);
  if (slot != kNoSlot) {
    if (lv.slots[slot] == 0)
      ++lv.indexed;
    lv.slots[slot] = std::uint64_t{hash} << 32 | (pos + 1);
  }
}

std::string KeyChecker::report() const {
  std::vector<Record> recs = records_;
  std::sort(recs.begin(), recs.end(), [](const Record& a, const Record& b) {
    return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.pos < b.pos;
  });
  // Each group's keys in document order; every key pairs with each later
  // one of its group.
  std::vector<std::vector<std::uint32_t>> lines(groupTexts_.size());
  std::vector<std::uint32_t> rank(recs.size());
  for (std::size_t r = 0; r < recs.size(); ++r) {
    auto& g = lines[static_cast<std::size_t>(recs[r].group)];
    rank[r] = static_cast<std::uint32_t>(g.size());
    g.push_back(recs[r].line);
  }
  std::uint64_t total = 0;
  for (const auto& g : lines)
    total += std::uint64_t{g.size()} * (g.size() - 1) / 2;

  std::string msg = "yaml: unmarshal errors:";
  std::uint64_t listed = 0;
  for (std::size_t r = 0; r < recs.size() && listed < kMaxItems; ++r) {
    const auto& g = lines[static_cast<std::size_t>(recs[r].group)];
    const std::string quoted =
        quoteText(groupTexts_[static_cast<std::size_t>(recs[r].group)]);
    const std::string tail =
        " already defined at line " + std::to_string(recs[r].line);
    for (std::size_t k = rank[r] + 1; k < g.size() && listed < kMaxItems;
         ++k, ++listed) {
      msg += "\n  line ";
      msg += std::to_string(g[k]);
      msg += ": mapping key ";
      msg += quoted;
      msg += tail;
    }
  }
  if (total > listed)
    msg += "\n  ... and " + std::to_string(total - listed) +
           " more duplicate-key items";
  return msg;
}

}  // namespace marlix
