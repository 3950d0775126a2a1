#include "compose/key_check.h"

#include <algorithm>

#include "run/quote.h"

namespace marlix {

namespace {

// Room for four keys before the first growth.
constexpr std::size_t kFirstSlots = 8;

}  // namespace

// An open mapping and its hash set of keys.
struct KeyChecker::Level {
  std::uint64_t ordinal = 0;
  std::size_t base = 0;      // its first key in keys_
  std::size_t textMark = 0;  // texts_ as it was when it opened
  // Each slot holds 1 + the position in keys_ of the latest key of one
  // text, or 0 when empty; a power of two of slots, at most half of them
  // used. Slots keep their capacity for the next mapping at this depth.
  std::vector<std::uint32_t> slots;
  std::size_t used = 0;
};

struct KeyChecker::Record {
  std::uint64_t ordinal;
  std::size_t pos;  // position among the mapping's keys
  int line;
  std::int32_t group;
};

KeyChecker::KeyChecker(const TextHash& hash) : hash_(hash) {}
KeyChecker::~KeyChecker() = default;

void KeyChecker::open() {
  if (depth_ == levels_.size())
    levels_.emplace_back();
  Level& lv = levels_[depth_++];
  lv.ordinal = ordinal_++;
  lv.base = keys_.size();
  lv.textMark = texts_.size();
  lv.slots.assign(kFirstSlots, 0);
  lv.used = 0;
}

void KeyChecker::close() {
  Level& lv = levels_[--depth_];
  texts_.resize(lv.textMark);
  keys_.resize(lv.base);
}

// The slot of the latest key with this text, or the empty slot where such a
// key goes.
inline std::uint32_t* KeyChecker::find(Level& lv, std::string_view text,
                                       bool isAlias, std::uint32_t hash) {
  const std::size_t mask = lv.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t s = lv.slots[i];
    if (s == 0)
      return &lv.slots[i];
    const Key& k = keys_[s - 1];
    if (k.hash == hash && k.isAlias == isAlias && textOf(k) == text)
      return &lv.slots[i];
  }
}

// Twice the slots, filled again from the mapping's keys in their order, so
// each text ends at its latest key.
void KeyChecker::grow(Level& lv) {
  lv.slots.assign(2 * lv.slots.size(), 0);
  lv.used = 0;
  for (std::size_t p = lv.base; p < keys_.size(); ++p) {
    const Key& k = keys_[p];
    std::uint32_t* s = find(lv, textOf(k), k.isAlias, k.hash);
    if (*s == 0)
      ++lv.used;
    *s = static_cast<std::uint32_t>(p + 1);
  }
}

void KeyChecker::noteDuplicate(const Level& lv, std::size_t prev,
                               std::size_t pos, int line) {
  Key& earlier = keys_[prev];
  if (earlier.group < 0) {
    earlier.group = static_cast<std::int32_t>(groupTexts_.size());
    groupTexts_.emplace_back(textOf(earlier));
    records_.push_back(
        Record{lv.ordinal, prev - lv.base, earlier.line, earlier.group});
  }
  records_.push_back(Record{lv.ordinal, pos - lv.base, line, earlier.group});
}

void KeyChecker::key(std::string_view text, bool isAlias, int line) {
  Level& lv = levels_[depth_ - 1];
  if ((lv.used + 1) * 2 > lv.slots.size())
    grow(lv);
  const auto hash = static_cast<std::uint32_t>(hash_(text) >> 32);
  std::uint32_t* slot = find(lv, text, isAlias, hash);
  const std::size_t pos = keys_.size();
  Key k{0, static_cast<std::uint32_t>(text.size()), hash, line, -1, isAlias};
  if (*slot == 0) {
    k.text = static_cast<std::uint32_t>(texts_.size());
    texts_.append(text);
    ++lv.used;
  } else {
    const std::size_t prev = *slot - 1;
    noteDuplicate(lv, prev, pos, line);
    k.text = keys_[prev].text;
    k.group = keys_[prev].group;
  }
  keys_.push_back(k);
  *slot = static_cast<std::uint32_t>(pos + 1);
}

std::string KeyChecker::report() const {
  std::vector<Record> recs = records_;
  std::sort(recs.begin(), recs.end(), [](const Record& a, const Record& b) {
    return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.pos < b.pos;
  });
  // Each group's keys in document order; every key pairs with each later
  // one of its group.
  std::vector<std::vector<int>> lines(groupTexts_.size());
  std::vector<std::size_t> rank(recs.size());
  for (std::size_t r = 0; r < recs.size(); ++r) {
    auto& g = lines[static_cast<std::size_t>(recs[r].group)];
    rank[r] = g.size();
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
