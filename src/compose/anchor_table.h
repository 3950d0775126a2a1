#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "compose/text_hash.h"
#include "compose/value.h"
#include "run/report.h"

namespace marlix {

// What an alias stands for.
struct Anchored {
  const Value* value = nullptr;  // null while the anchored node is open
  std::uint64_t cost = 0;        // see AnchorTable
  bool textKey = false;          // a text scalar that counts as a text key
  bool listOfMaps = false;       // a list whose items are all mappings
};

// Anchors and the aliases that use them. Aliases share their anchored value,
// so a small document can name an enormous expansion: each node has a cost,
// the most its display text can take in the module (see the cost functions
// below), and each alias adds the cost of its node to a running sum. The sum
// may exceed kAliasFactor times the size of the document only by
// kAliasAllowance before decoding stops, which bounds the module's size.
class AnchorTable {
 public:
  static constexpr std::uint64_t kAliasAllowance = std::uint64_t{64} << 20;
  static constexpr std::uint64_t kAliasFactor = 4;

  explicit AnchorTable(const TextHash& hash) : anchors_(0, Hash{hash}) {}

  // An anchored node opens: an alias to it inside itself is refused, and a
  // redefinition takes effect from here on.
  void open(std::string_view name);
  // The anchored node is complete.
  void bind(std::string_view name, const Anchored& node);
  // What the alias stands for; fails for an unknown or still open anchor,
  // and once the aliases together cost too much. `documentBytes` is the
  // size of the document, as far as it is known.
  Result<const Anchored*> use(std::string_view name, int line,
                              std::uint64_t documentBytes);

 private:
  struct Hash {
    TextHash hash;
    std::size_t operator()(const std::string& s) const { return hash(s); }
  };
  std::unordered_map<std::string, Anchored, Hash> anchors_;
  std::uint64_t spent_ = 0;
};

// a + b, saturating. Inline: every node of a document adds its cost.
inline std::uint64_t addCost(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The cost of a decoded scalar: the most its display text can take in the
// module (displayCost, beside the renderer that writes it), plus the blank
// or colon that separates it from the next one.
std::uint64_t scalarCost(const Value& v);
// What a list or mapping costs before its items.
std::uint64_t listCost();
std::uint64_t mapCost();

}  // namespace marlix
