/*
 * Takes alias costs from the module renderer: a scalar costs its displayCost plus a separator, and
 * a list or mapping costs its opening and closing delimiters. The anchor table charges each alias
 * its node's cost against a limit of 64 MiB plus four times the document size. It refuses unknown
 * anchors and anchors whose node is still open.
 */
#include "compose/anchor_table.h"

#include <limits>

#include "module/module_render.h"
#include "read/yaml_error.h"

namespace marlix {

std::uint64_t scalarCost(const Value& v) {
  // Saturating, so a displayCost at the 64-bit maximum stays at the maximum instead of wrapping to
  // 0.
  return addCost(displayCost(v), 1);
}

std::uint64_t listCost() {
  // Only the brackets; the items' costs are added by the caller.
  return kListOpen.size() + kCollectionClose.size();
}

std::uint64_t mapCost() {
  return kMapOpen.size() + kCollectionClose.size();
}

void AnchorTable::open(std::string_view name) {
  // Opening again resets an existing name to no value, so aliases to it fail until the next bind.
  anchors_[std::string(name)] = Anchored{};
}

void AnchorTable::bind(std::string_view name, const Anchored& node) {
  anchors_[std::string(name)] = node;
}

Result<const Anchored*> AnchorTable::use(std::string_view name, int line,
                                         std::uint64_t documentBytes) {
  auto it = anchors_.find(std::string(name));
  if (it == anchors_.end()) {
    return Error{yamlLineError(
        line, "unknown anchor '" + std::string(name) + "' referenced")};
  }
  const Anchored& a = it->second;
  if (a.value == nullptr) {
    return Error{yamlLineError(
        line, "anchor '" + std::string(name) + "' value contains itself")};
  }
  // Charged before the check, so a refused use still counts toward spent_.
  spent_ = addCost(spent_, a.cost);
  const std::uint64_t limit =
      addCost(kAliasAllowance, kAliasFactor * documentBytes);
  if (spent_ > limit) {
    return Error{yamlLineError(line, "document contains excessive aliasing")};
  }
  return &a;
}

}  // namespace marlix
