#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

class Value;

struct Entry {
  const Value* key;
  const Value* value;
};

// One decoded node. Values live in an Arena and are never freed one by one,
// so aliases share a single value and deep trees need no recursive teardown.
// For every scalar, text() is the scalar's text as decoded (the source text
// of a number, the bytes of a !!binary); for Text it is the value.
//
// A document keeps many values (a large dictionary has two per code), so a
// value is three words: kind, flag and a 32-bit length; one pointer (text
// bytes, list items or mapping entries); one number. The parts that no kind
// uses together share storage: read only the ones of the value's kind.
// Setting i, u, f or time replaces the other three; text, items and entries
// likewise. A date-time lives out of line (Arena::newTime), as few values are
// date-times. Setters write their part only; the kind is set on its own.
class Value {
 public:
  // b for Bool, i for Int, u for Uint, f for Float, time for Time; text for
  // every scalar kind; items for List; entries for TextMap and GenMap, whose
  // keys are unique.
  Kind kind() const { return kind_; }
  bool b() const { return b_; }
  std::int64_t i() const { return number_.i; }
  std::uint64_t u() const { return number_.u; }
  double f() const { return number_.f; }
  const DateTime& time() const { return *number_.time; }
  std::string_view text() const {
    return {static_cast<const char*>(data_), size_};
  }
  std::span<const Value* const> items() const {
    return {static_cast<const Value* const*>(data_), size_};
  }
  std::span<const Entry> entries() const {
    return {static_cast<const Entry*>(data_), size_};
  }

  void setKind(Kind k) { kind_ = k; }
  void setBool(bool b) { b_ = b; }
  void setInt(std::int64_t i) { number_.i = i; }
  void setUint(std::uint64_t u) { number_.u = u; }
  void setFloat(double f) { number_.f = f; }
  // `t` must outlive the value: it comes from the value's Arena.
  void setTime(const DateTime* t) { number_.time = t; }
  void setText(std::string_view t) { setData(t.data(), t.size()); }
  void setItems(std::span<const Value* const> items) {
    setData(items.data(), items.size());
  }
  void setEntries(std::span<const Entry> entries) {
    setData(entries.data(), entries.size());
  }

 private:
  // Texts, lists and mappings come from a document of at most 1 GiB, so
  // every length fits 32 bits; a longer one would be a fault before this
  // point, and it stops here rather than be cut short.
  void setData(const void* p, std::size_t n) {
    if (n > UINT32_MAX)
      std::abort();
    data_ = p;
    size_ = static_cast<std::uint32_t>(n);
  }

  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::uint32_t size_ = 0;
  const void* data_ = nullptr;
  union Number {
    std::int64_t i;
    std::uint64_t u;
    double f;
    const DateTime* time;
  } number_ = {0};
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
  const DateTime* newTime(const DateTime& t);
  // Takes over every block of `other`, which is left empty: what was
  // allocated there lives as long as this arena.
  void adopt(Arena& other);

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

}  // namespace marlix
