/*
 * Gives an upper bound on how many bytes a scalar can take when shown, and keeps a table of
 * anchors. Each use of an alias is charged its node's cost against a limit that grows with the
 * document size. open records an anchor with no value, so an alias to it fails until bind stores
 * the finished node; a later open of the same name replaces the earlier entry.
 */
#include "anchor_table.h"

#include <limits>

#include "yaml_error.h"
namespace marlix {

std::uint64_t scalarCost(const Value& v) {
  // Each text byte is charged six bytes, so "abc" costs 3 × 6 + 1 = 19.
  constexpr std::uint64_t kEscapedByte = 6;
  std::uint64_t shown = 0;
  switch (v.kind()) {
    case Kind::Null:  // <nil>
    case Kind::Bool:  // false
      shown = 5;
      break;
    case Kind::Int:
    case Kind::Uint:
      shown = 20;
      break;
    case Kind::Float:
      shown = 24;  // -1.7976931348623157e+308
      break;
    case Kind::Time:
      shown = 64;  // date, time, nine fraction digits, offset, zone name
      break;
    default:
      shown = kEscapedByte * v.text().size();
      break;
  }
  // Plus one byte for the separator after the scalar.
  return shown + 1;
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
    return Error{yamlLineError(
        line, "unknown anchor '" + std::string(name) + "' referenced")};
  }
  const Anchored& a = it->second;
  if (a.value == nullptr) {
    return Error{yamlLineError(
        line, "anchor '" + std::string(name) + "' value contains itself")};
  }
  // The charge stays in spent_ even when the check below fails. Every later use on the table is
  // then checked against the same limit.
  spent_ = addCost(spent_, a.cost);
  const std::uint64_t limit =
      addCost(kAliasAllowance, kAliasFactor * documentBytes);
  if (spent_ > limit) {
    return Error{yamlLineError(line, "document contains excessive aliasing")};
  }
  return &a;
}

}  // namespace marlix
