#include "anchor_table.h"

#include <limits>

namespace marlix {

std::uint64_t addCost(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

void AnchorTable::open(std::string_view name) {
  anchors_[std::string(name)] = Anchored{};
}

void AnchorTable::bind(std::string_view name, const Anchored& node) {
  anchors_[std::string(name)] = node;
}

Result<const Anchored*> AnchorTable::use(std::string_view name, int line,
                                         std::uint64_t documentBytes) {
  auto it = anchors_.find(std::string(name));
  if (it == anchors_.end()) {
    return Error{"yaml: line " + std::to_string(line) + ": unknown anchor '" +
                 std::string(name) + "' referenced"};
  }
  const Anchored& a = it->second;
  if (a.value == nullptr) {
    return Error{"yaml: line " + std::to_string(line) + ": anchor '" +
                 std::string(name) + "' value contains itself"};
  }
  spent_ = addCost(spent_, a.cost);
  const std::uint64_t limit =
      addCost(kAliasAllowance, kAliasFactor * documentBytes);
  if (spent_ > limit) {
    return Error{"yaml: line " + std::to_string(line) +
                 ": document contains excessive aliasing"};
  }
  return &a;
}

}  // namespace marlix
