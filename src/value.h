#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace marlix {

// The kinds a decoded YAML value can have. Integers from 2^63 up are kept as
// Uint; every smaller one is Int. A TextMap has only text keys; a GenMap has
// keys of any scalar kind.
enum class Kind : std::uint8_t {
  Null,
  Bool,
  Int,
  Uint,
  Float,
  Text,
  Time,
  List,
  TextMap,
  GenMap,
};

inline bool isMapKind(Kind k) {
  return k == Kind::TextMap || k == Kind::GenMap;
}

inline bool isCollectionKind(Kind k) {
  return k == Kind::List || isMapKind(k);
}

// An instant with the zone it was written in.
struct DateTime {
  std::int64_t sec = 0;     // seconds since 1970-01-01 00:00:00 UTC
  std::int32_t nsec = 0;    // 0 .. 999999999
  std::int32_t offset = 0;  // zone offset east of UTC, in seconds
  bool utc = true;  // written with Z or without a zone: the zone is "UTC"
};

struct Value;

struct Entry {
  const Value* key;
  const Value* value;
};

// One decoded node. Values live in an Arena and are never freed one by one,
// so aliases share a single value and deep trees need no recursive teardown.
// For every scalar, `text` holds the scalar's text as decoded (the source
// text of a number, the bytes of a !!binary); for Text it is the value.
//
// A document keeps many values (a large dictionary has two per code), so
// the fields that no kind uses together share storage: read only the ones
// of the value's kind. Writing i, u, f or time replaces the other three;
// text, items and entries likewise.
struct Value {
  Value() : i(0), text() {}

  Kind kind = Kind::Null;
  bool b = false;  // Bool
  union {
    std::int64_t i;   // Int
    std::uint64_t u;  // Uint
    double f;         // Float
    DateTime time;    // Time
  };
  union {
    std::string_view text;                // every scalar kind
    std::span<const Value* const> items;  // List
    std::span<const Entry> entries;       // TextMap, GenMap; keys are unique
  };
};

// Owns every Value and text of a run. Allocation is by bump pointer in large
// blocks; nothing is freed until the arena goes.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  Value* newValue();
  std::string_view copyText(std::string_view text);
  std::span<const Value*> newItems(std::size_t n);
  std::span<Entry> newEntries(std::size_t n);

 private:
  struct Block {
    std::byte* base;
    std::size_t size;
  };

  void* allocate(std::size_t size, std::size_t align);

  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

// Order of mapping keys in display texts: null first, then text, unsigned
// integer, integer, float, boolean, date-time; within a kind by bytes,
// numerically (NaN first), false before true, or by instant. Returns <0, 0
// or >0.
int compareKeys(const Value& a, const Value& b);

// Whether two keys name the same mapping entry: same kind and same value,
// texts byte for byte, numbers by value (+0 and -0 alike), date-times by
// instant and zone. A NaN key is never the same as any
// key, itself included, so every NaN key is an entry of its own.
bool sameKey(const Value& a, const Value& b);

}  // namespace marlix
