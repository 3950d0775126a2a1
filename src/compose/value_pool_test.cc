/*
 * Checks the pool through its public calls: equal scalars share one copy whose text outlives the
 * caller's buffer, collections match only with the same kind and the same members in the same
 * order, and past kMaxValues new values are returned unshared.
 */
#include "compose/value_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlix {
namespace {

// The value points at the caller's text without copying it.
Value textValue(std::string_view text, Kind kind = Kind::Text) {
  Value v;
  v.setKind(kind);
  v.setText(text);
  return v;
}

TEST(ValuePool, SharesEqualScalarsAndCopiesTheirText) {
  Arena arena;
  ValuePool pool(TextHash(7), arena);
  std::string buf = "string";
  const Value* a = pool.scalar(textValue(buf), false);
  buf = "xxxxxx";  // the event's text is gone once the event is
  EXPECT_EQ(a->text(), "string");
  EXPECT_EQ(pool.scalar(textValue("string"), false), a);
  EXPECT_NE(pool.scalar(textValue("string", Kind::Null), false), a);
  EXPECT_NE(pool.scalar(textValue("strings"), false), a);
}

TEST(ValuePool, CollectionsAreEqualByTheirMembers) {
  Arena arena;
  ValuePool pool(TextHash(7), arena);
  const Value* x = pool.scalar(textValue("x"), false);
  const Value* y = pool.scalar(textValue("y"), false);
  const Value* xy[] = {x, y};
  const Value* yx[] = {y, x};
  const Value* l = pool.list(xy);
  EXPECT_EQ(pool.list(xy), l);
  EXPECT_NE(pool.list(yx), l);
  const Entry e[] = {{x, y}};
  const Value* m = pool.mapping(Kind::TextMap, e);
  EXPECT_EQ(pool.mapping(Kind::TextMap, e), m);
  EXPECT_NE(pool.mapping(Kind::GenMap, e), m);
  // Both are empty, so only the kind tells them apart.
  EXPECT_NE(pool.list({}), pool.mapping(Kind::TextMap, {}));
}

TEST(ValuePool, PastItsCapNewValuesStandAlone) {
  Arena arena;
  ValuePool pool(TextHash(7), arena);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i <= ValuePool::kMaxValues; ++i)
    texts.push_back("t" + std::to_string(i));
  // t0 is pooled first and found again in the loop; t1 to t65535 fill the pool, and t65536 stands
  // alone.
  const Value* first = pool.scalar(textValue(texts[0]), false);
  for (const std::string& t : texts)
    pool.scalar(textValue(t), false);
  EXPECT_EQ(pool.size(), ValuePool::kMaxValues);
  EXPECT_EQ(pool.scalar(textValue(texts[0]), false), first);
  // Each miss past the cap makes a fresh copy, so the same text twice gives two values.
  const Value* a = pool.scalar(textValue("late"), false);
  const Value* b = pool.scalar(textValue("late"), false);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->text(), "late");
  EXPECT_EQ(b->text(), "late");
}

}  // namespace
}  // namespace marlix
