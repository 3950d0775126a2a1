#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compose/text_hash.h"

namespace marlix {

// The duplicate-key check over the open mappings of a document. Two keys of
// one mapping are duplicates when both are scalars, or both aliases, with
// byte-identical text. Every pair of equal keys is one report item; the
// items are ordered by mapping (in the order the mappings opened), then by
// the earlier key's position, then by the later key's. Time and memory grow
// with the number of keys, not with the number of pairs.
class KeyChecker {
 public:
  // A report lists at most this many items, then says how many more there
  // are.
  static constexpr std::uint64_t kMaxItems = 1000;

  explicit KeyChecker(const TextHash& hash);
  KeyChecker(const KeyChecker&) = delete;
  KeyChecker& operator=(const KeyChecker&) = delete;
  ~KeyChecker();

  // A mapping opens inside the innermost open one (or at the top).
  void open();
  // The next key of the innermost open mapping: a scalar's text as written,
  // or an alias's name.
  void key(std::string_view text, bool isAlias, int line);
  // The innermost open mapping closes.
  void close();

  bool clean() const { return records_.empty(); }
  // "yaml: unmarshal errors:" and one line per item, each indented by two
  // blanks: "line J: mapping key "k" already defined at line I".
  std::string report() const;

 private:
  // A key of an open mapping: its text (an offset into texts_), its hash
  // and line, and the group of keys equal to it, if there are any. Texts
  // come from a document of at most 1 GiB, so offsets and sizes fit 32 bits.
  struct Key {
    std::uint32_t text;
    std::uint32_t size;
    std::uint32_t hash;
    int line;
    std::int32_t group;  // -1: no equal key so far
    bool isAlias;
  };
  struct Level;
  struct Record;

  std::string_view textOf(const Key& k) const {
    return std::string_view(texts_.data() + k.text, k.size);
  }
  std::uint32_t* find(Level& lv, std::string_view text, bool isAlias,
                      std::uint32_t hash);
  void grow(Level& lv);
  void noteDuplicate(const Level& lv, std::size_t prev, std::size_t pos,
                     int line);

  TextHash hash_;
  // The keys of every open mapping, in order, and their texts: mappings
  // nest, so a closing mapping drops the tail of both.
  std::vector<Key> keys_;
  std::string texts_;
  std::vector<Level> levels_;
  std::size_t depth_ = 0;  // levels_[0, depth_) are open
  std::uint64_t ordinal_ = 0;

  // Each key that has an equal one, and the texts of such keys.
  std::vector<Record> records_;
  std::vector<std::string> groupTexts_;
};

}  // namespace marlix
