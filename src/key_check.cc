#include "key_check.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "quote.h"

namespace marlix {

namespace {

constexpr std::uint32_t kAliasBit = 1u << 31;
// The key has an equal one: its text field is then its group.
constexpr std::uint32_t kGroupedBit = 1u << 30;
// Sizes live below the flags: a document is at most a GiB, and so is a key.
constexpr std::uint32_t kSizeMask = kGroupedBit - 1;
// Mappings with this many keys are searched by a scan; larger ones get an
// open-addressing index over their keys.
constexpr std::uint32_t kScanKeys = 16;
constexpr std::size_t kFirstSlots = 64;
// The one large index of a document (its dictionary, say) need not outlive
// the mapping.
constexpr std::size_t kKeptSlots = std::size_t{1} << 16;
constexpr std::uint64_t kMaxPositions = 0xFFFFFFFFu;

// A cheap fingerprint of a key of a small mapping, from its size and its
// first and last bytes. It only picks the bit of `seen` and speeds the scan
// up; equal keys still need equal bytes, and a scan covers at most
// kScanKeys keys, so no choice of keys can make it slow. Keys are hashed
// with the keyed hash only once their mapping grows an index.
inline std::uint32_t quickHash(std::string_view text) {
  const std::size_t n = text.size();
  const char* p = text.data();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) |
        static_cast<unsigned>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<unsigned>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  const std::uint64_t h =
      (a ^ (b * 0x9E3779B97F4A7C15u) ^ n) * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

// An open mapping.
struct KeyChecker::Level {
  std::uint64_t ordinal = 0;
  std::uint32_t base = 0;      // its first key in keys_
  std::uint32_t textMark = 0;  // texts_ as it was when it opened
  // One bit per key hash seen (64 buckets): a key whose bit is clear has no
  // earlier equal, so most keys of small mappings need no search at all.
  std::uint64_t seen = 0;
  // Index over the keys once there are more than kScanKeys: each slot holds
  // 1 + a key's position in keys_, or 0 when empty; a power of two of slots,
  // at most half of them used. Only the latest key of each text is indexed.
  GrowArray<std::uint32_t> slots;
  std::uint32_t indexed = 0;
};

struct KeyChecker::Record {
  std::uint64_t ordinal;
  std::uint32_t pos;  // position among the mapping's keys
  std::uint32_t line;
  std::int32_t group;
};

KeyChecker::KeyChecker(const TextHash& hash) : hash_(hash) {}
KeyChecker::~KeyChecker() = default;

void KeyChecker::open() {
  if (depth_ == levels_.size())
    levels_.emplace_back();
  Level& lv = levels_[depth_++];
  lv.ordinal = ordinal_++;
  lv.base = static_cast<std::uint32_t>(keys_.size());
  lv.textMark = static_cast<std::uint32_t>(texts_.size());
  lv.seen = 0;
  lv.slots.shrinkTo(0);
  lv.indexed = 0;
}

void KeyChecker::close() {
  Level& lv = levels_[--depth_];
  texts_.shrinkTo(lv.textMark);
  keys_.shrinkTo(lv.base);
  if (lv.slots.capacity() > kKeptSlots)
    lv.slots.release();
}

std::string_view KeyChecker::textOf(const KeyRec& k) const {
  if ((k.size & kGroupedBit) != 0)
    return groupTexts_[k.text];
  return std::string_view(texts_.data() + k.text, k.size & kSizeMask);
}

// Whether k is the key with this text; `size` carries the alias flag.
bool KeyChecker::sameKey(const KeyRec& k, std::string_view text,
                         std::uint32_t size, std::uint32_t hash) const {
  return k.hash == hash && (k.size & ~kGroupedBit) == size &&
         (text.empty() ||
          std::memcmp(textOf(k).data(), text.data(), text.size()) == 0);
}

// The slot of the latest key with this text, or the empty slot where such a
// key goes.
std::uint32_t* KeyChecker::probe(Level& lv, std::string_view text,
                                 std::uint32_t size, std::uint32_t hash) {
  const std::size_t mask = lv.slots.size() - 1;
  std::uint32_t* slots = lv.slots.data();
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t e = slots[i];
    if (e == 0 || sameKey(keys_[e - 1], text, size, hash))
      return slots + i;
  }
}

// A fresh index of `count` slots over the mapping's keys, in their order,
// so each text ends at its latest key. The slots are reused in place: the
// old index is not needed to make the new one.
void KeyChecker::rebuildIndex(Level& lv, std::size_t count) {
  const bool first = lv.slots.empty();
  lv.slots.assignZeros(count);
  lv.indexed = 0;
  const auto top = static_cast<std::uint32_t>(keys_.size());
  if (first) {
    // The keys were scanned with their fingerprints so far; the index
    // takes the keyed hash.
    for (std::uint32_t p = lv.base; p < top; ++p)
      keys_[p].hash = hashKey(textOf(keys_[p]));
  }
  for (std::uint32_t p = lv.base; p < top; ++p) {
    const KeyRec& k = keys_[p];
    std::uint32_t* s = probe(lv, textOf(k), k.size & ~kGroupedBit, k.hash);
    if (*s == 0)
      ++lv.indexed;
    *s = p + 1;
  }
}

// The position in keys_ of the latest key with this text among the keys of
// a small mapping, from the newest back, or -1.
std::int32_t KeyChecker::scan(const Level& lv, std::string_view text,
                              std::uint32_t size, std::uint32_t hash) const {
  for (std::uint32_t p = static_cast<std::uint32_t>(keys_.size());
       p-- > lv.base;) {
    if (sameKey(keys_[p], text, size, hash))
      return static_cast<std::int32_t>(p);
  }
  return -1;
}

// The same for a mapping past kScanKeys keys, through its index (built on
// the first call, rebuilt twice as large before it is half full); *slot is
// where the new key goes.
std::int32_t KeyChecker::findIndexed(Level& lv, std::string_view text,
                                     std::uint32_t size, std::uint32_t hash,
                                     std::uint32_t** slot) {
  if ((std::size_t{lv.indexed} + 1) * 2 > lv.slots.size())
    rebuildIndex(lv, std::max(kFirstSlots, 2 * lv.slots.size()));
  *slot = probe(lv, text, size, hash);
  return **slot == 0 ? -1 : static_cast<std::int32_t>(**slot - 1);
}

inline std::uint32_t KeyChecker::copyText(std::string_view text) {
  const std::size_t at = texts_.size();
  if (at + text.size() > kMaxPositions)
    throw std::length_error("key texts past 4 GiB");
  if (!text.empty())
    texts_.append(text.data(), text.size());
  return static_cast<std::uint32_t>(at);
}

void KeyChecker::noteDuplicate(const Level& lv, std::uint32_t prev,
                               std::uint32_t pos, int line) {
  KeyRec& earlier = keys_[prev];
  if ((earlier.size & kGroupedBit) == 0) {
    const auto group = static_cast<std::uint32_t>(groupTexts_.size());
    groupTexts_.emplace_back(textOf(earlier));
    earlier.text = group;
    earlier.size |= kGroupedBit;
    records_.push_back(Record{lv.ordinal, prev - lv.base, earlier.line,
                              static_cast<std::int32_t>(group)});
  }
  records_.push_back(Record{lv.ordinal, pos - lv.base,
                            static_cast<std::uint32_t>(line),
                            static_cast<std::int32_t>(earlier.text)});
}

void KeyChecker::key(std::string_view text, bool isAlias, int line) {
  Level& lv = levels_[depth_ - 1];
  const std::uint32_t pos = static_cast<std::uint32_t>(keys_.size());
  if (keys_.size() >= kMaxPositions || text.size() > kSizeMask)
    throw std::length_error("too many or too long keys");
  const std::uint32_t size =
      static_cast<std::uint32_t>(text.size()) | (isAlias ? kAliasBit : 0);
  std::uint32_t hash;
  std::uint32_t* slot = nullptr;
  std::int32_t prev = -1;
  if (pos - lv.base <= kScanKeys) {
    // Most keys of a small mapping find their bit clear: no earlier key can
    // equal them, and there is nothing to search.
    hash = quickHash(text);
    const std::uint64_t bit = std::uint64_t{1} << (hash >> 26);
    const bool maybe = (lv.seen & bit) != 0;
    lv.seen |= bit;
    if (maybe)
      prev = scan(lv, text, size, hash);
  } else {
    hash = hashKey(text);
    prev = findIndexed(lv, text, size, hash, &slot);
  }
  KeyRec rec{0, size, hash, static_cast<std::uint32_t>(line)};
  if (prev < 0) {
    rec.text = copyText(text);
  } else {
    const auto p = static_cast<std::uint32_t>(prev);
    noteDuplicate(lv, p, pos, line);
    rec.text = keys_[p].text;
    rec.size |= kGroupedBit;
  }
  keys_.push_back(rec);
  if (slot != nullptr) {
    if (*slot == 0)
      ++lv.indexed;
    *slot = pos + 1;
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
