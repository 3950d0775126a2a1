#include "compose/anchor_table.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "compose/text_hash.h"
#include "compose/value.h"

namespace marlix {
namespace {

// An alias is charged what its node renders to at most.
TEST(AnchorTable, ChargesAliasesByRenderedSize) {
  Value empty;  // null: "<nil>" and a blank
  EXPECT_EQ(scalarCost(empty), 6u);
  Value text;
  text.setKind(Kind::Text);
  text.setText("abc");
  EXPECT_EQ(scalarCost(text), 19u);  // each byte may become \ufffd

  AnchorTable t{TextHash(1)};
  EXPECT_EQ(t.use("x", 3, 0).error(),
            "yaml: line 3: unknown anchor 'x' referenced");
  t.open("a");
  EXPECT_EQ(t.use("a", 4, 0).error(),
            "yaml: line 4: anchor 'a' value contains itself");
  const std::uint64_t cost = AnchorTable::kAliasAllowance / 4;
  t.bind("a", Anchored{&empty, cost, false, false});
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(t.use("a", 5, 0)) << i;
  EXPECT_EQ(t.use("a", 6, 0).error(),
            "yaml: line 6: document contains excessive aliasing");
  // The allowance grows with the document.
  AnchorTable big{TextHash(1)};
  big.bind("a", Anchored{&empty, cost, false, false});
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(big.use("a", 5, cost)) << i;
  EXPECT_FALSE(big.use("a", 5, cost));
}

}  // namespace
}  // namespace marlix
