#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grow_buffer.h"
#include "text_hash.h"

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
  // A key: its text (an offset into texts_, or for a key with an equal one
  // its group, whose text is groupTexts_[group]), the text's size with
  // flags, its hash and line.
  struct KeyRec {
    std::uint32_t text;
    std::uint32_t size;
    std::uint32_t hash;
    std::uint32_t line;
  };
  struct Level;
  struct Record;

  std::uint32_t hashKey(std::string_view text) const {
    return static_cast<std::uint32_t>(hash_(text) >> 32);
  }
  std::string_view textOf(const KeyRec& k) const;
  bool sameKey(const KeyRec& k, std::string_view text, std::uint32_t size,
               std::uint32_t hash) const;
  std::int32_t scan(const Level& lv, std::string_view text, std::uint32_t size,
                    std::uint32_t hash) const;
  std::int32_t findIndexed(Level& lv, std::string_view text, std::uint32_t size,
                           std::uint32_t hash, std::uint32_t** slot);
  void rebuildIndex(Level& lv, std::size_t slots);
  std::uint32_t* probe(Level& lv, std::string_view text, std::uint32_t size,
                       std::uint32_t hash);
  std::uint32_t copyText(std::string_view text);
  void noteDuplicate(const Level& lv, std::uint32_t prev, std::uint32_t pos,
                     int line);

  TextHash hash_;
  // The keys of every open mapping, in order, and their texts: mappings
  // nest, so a closing mapping drops the tail of both.
  GrowArray<KeyRec> keys_;
  GrowArray<char> texts_;
  std::vector<Level> levels_;
  std::size_t depth_ = 0;  // levels_[0, depth_) are open
  std::uint64_t ordinal_ = 0;

  // Each key that has an equal one, and the texts of such keys.
  std::vector<Record> records_;
  std::vector<std::string> groupTexts_;
};

}  // namespace marlix
