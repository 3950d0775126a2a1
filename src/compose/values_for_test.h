#pragma once

// Test helper: values built by hand, the way the decoder leaves them in its
// arena, and dictionaries of them.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "compose/value.h"
#include "module/dict_source.h"

namespace marlix {

// Builds values by hand, the way the decoder leaves them in its arena.
class Values {
 public:
  const Value* null() { return make(Kind::Null); }
  const Value* boolean(bool b) {
    Value* v = make(Kind::Bool);
    v->setBool(b);
    return v;
  }
  const Value* integer(std::int64_t i) {
    Value* v = make(Kind::Int);
    v->setInt(i);
    return v;
  }
  const Value* uinteger(std::uint64_t u) {
    Value* v = make(Kind::Uint);
    v->setUint(u);
    return v;
  }
  const Value* real(double f) {
    Value* v = make(Kind::Float);
    v->setFloat(f);
    return v;
  }
  const Value* text(std::string_view t) {
    Value* v = make(Kind::Text);
    v->setText(arena_.copyText(t));
    return v;
  }
  const Value* time(std::int64_t sec, std::int32_t nsec, std::int32_t offset,
                    bool utc) {
    Value* v = make(Kind::Time);
    v->setTime(arena_.newTime(DateTime{sec, nsec, offset, utc}));
    return v;
  }
  const Value* list(std::initializer_list<const Value*> items) {
    Value* v = make(Kind::List);
    std::span<const Value*> span = arena_.newItems(items.size());
    std::copy(items.begin(), items.end(), span.begin());
    v->setItems(span);
    return v;
  }
  const Value* map(Kind kind, std::initializer_list<Entry> entries) {
    Value* v = make(kind);
    std::span<Entry> span = arena_.newEntries(entries.size());
    std::copy(entries.begin(), entries.end(), span.begin());
    v->setEntries(span);
    return v;
  }
  // A dictionary of these codes and values, in this order.
  Dict dict(std::initializer_list<std::pair<std::string_view, const Value*>>
                entries) {
    std::span<Entry> span = arena_.newEntries(entries.size());
    Dict d;
    std::size_t i = 0;
    for (const auto& [code, value] : entries) {
      span[i] = Entry{text(code), value};
      d.push_back(dictEntryOf(span[i++]));
    }
    return d;
  }

 private:
  Value* make(Kind kind) {
    Value* v = arena_.newValue();
    v->setKind(kind);
    return v;
  }

  Arena arena_;
};

}  // namespace marlix
