#include "module/module_render.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#if defined(__wasi__)
#include "absl/time/internal/cctz/include/cctz/time_zone.h"
#endif
#include "compose/map_key.h"
#include "files/file_reader.h"

namespace marlix {

namespace {

// The module text around the entry lines. Every comma, colon, parenthesis
// and semicolon in the comments is ASCII; the sentences end with U+3002.
constexpr std::string_view kModuleHead =
    "// Codegen:由 tools/marlix 从 api/openapi.yaml x-yav-dict 生成,勿手改。\n"
    "// 源码级锁定:internal/pkg/errors/openapi_sync_test.go(后端 codes.go ↔ "
    "openapi 双向一致)。\n"
    "// 重新生成:go run ./tools/marlix\n"
    "\n"
    "export const YAV_CN: Record<string, string> = {\n";

constexpr std::string_view kModuleTail =
    "}\n"
    "\n"
    "/** YAV 错误码 → 中文;未知码原样返回(后端新增码未同步时降级展示)。 */\n"
    "export function yavText(code: string): string {\n"
    "  return YAV_CN[code] ?? code\n"
    "}\n";

// Rough size of the display text of a value that is not a text, used only
// to reserve the module buffer.
constexpr std::size_t kNonTextEstimate = 16;

constexpr char kHex[] = "0123456789abcdef";

// 0: the byte is copied as it is. 1: it needs an escape. 2: it starts a
// multi-byte UTF-8 sequence, or is not UTF-8 at all.
constexpr std::array<std::uint8_t, 256> makeEscapeClass() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c)
    t[c] = 1;
  t['\t'] = 0;
  t['\\'] = 1;
  t['\''] = 1;
  t[0x7F] = 1;
  for (int c = 0x80; c < 0x100; ++c)
    t[c] = 2;
  return t;
}

constexpr std::array<std::uint8_t, 256> kEscapeClass = makeEscapeClass();

// \xNN for every byte, of which the control characters use theirs.
constexpr std::array<std::array<char, 4>, 256> makeHexEscapes() {
  std::array<std::array<char, 4>, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
  return t;
}

constexpr std::array<std::array<char, 4>, 256> kHexEscapes = makeHexEscapes();

// The characters written as \uXXXX escapes although they are well-formed
// (the value of the literal stays the same):
// - U+2028 and U+2029, which end a line in a JavaScript literal;
// - the C1 controls U+0080 to U+009F (U+009B is the terminal's CSI, U+0085
//   a line end to some readers), which a terminal showing `git diff` or
//   `cat` would act on;
// - the bidirectional formatting characters U+061C, U+200E, U+200F, U+202A
//   to U+202E and U+2066 to U+2069, which make a line read differently
//   from what it is (the "Trojan Source" class code hosts flag).
// Every one is two or three bytes long in UTF-8.
constexpr char32_t kUnicodeEscaped[] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,
    0x061C, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C,
    0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
constexpr std::size_t kUnicodeEscapedCount = std::size(kUnicodeEscaped);

constexpr std::array<std::array<char, 6>, kUnicodeEscapedCount>
makeUnicodeEscapes() {
  std::array<std::array<char, 6>, kUnicodeEscapedCount> t{};
  for (std::size_t i = 0; i < kUnicodeEscapedCount; ++i) {
    const char32_t cp = kUnicodeEscaped[i];
    t[i] = {'\\',
            'u',
            kHex[cp >> 12],
            kHex[(cp >> 8) & 0xF],
            kHex[(cp >> 4) & 0xF],
            kHex[cp & 0xF]};
  }
  return t;
}

constexpr std::array<std::array<char, 6>, kUnicodeEscapedCount>
    kUnicodeEscapes = makeUnicodeEscapes();

// The \uXXXX escape of the code point, or an empty view when it is
// written as it is.
constexpr std::string_view unicodeEscape(char32_t cp) {
  for (std::size_t i = 0; i < kUnicodeEscapedCount; ++i) {
    if (kUnicodeEscaped[i] == cp)
      return {kUnicodeEscapes[i].data(), 6};
  }
  return {};
}

template <class T>
void appendInteger(T n, std::string* out) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out->append(buf, res.ptr);
}

// Appends n in decimal with at least `width` digits.
void appendPadded(std::int64_t n, int width, std::string* out) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  int len = static_cast<int>(res.ptr - buf);
  if (n < 0) {
    out->push_back('-');
    out->append(static_cast<std::size_t>(std::max(0, width - len + 1)), '0');
    out->append(buf + 1, res.ptr);
    return;
  }
  out->append(static_cast<std::size_t>(std::max(0, width - len)), '0');
  out->append(buf, res.ptr);
}

void appendFloat(double f, std::string* out) {
  if (std::isnan(f)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(f)) {
    out->append(f > 0 ? "+Inf" : "-Inf");
    return;
  }
  // The shortest round-trip digits, as d1[.d2...dn]e±XX.
  char buf[40];
  auto res =
      std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out->push_back('-');
    ++p;
  }
  char digits[24];
  int n = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.')
      digits[n++] = *p;
  }
  ++p;  // 'e'
  int exp = 0;
  std::from_chars(*p == '+' ? p + 1 : p, end, exp);

  if (exp < -4 || exp >= 6) {
    out->push_back(digits[0]);
    if (n > 1) {
      out->push_back('.');
      out->append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out->push_back('e');
    out->push_back(exp < 0 ? '-' : '+');
    appendPadded(exp < 0 ? -exp : exp, 2, out);
    return;
  }
  if (exp < 0) {
    out->append("0.");
    out->append(static_cast<std::size_t>(-exp - 1), '0');
    out->append(digits, static_cast<std::size_t>(n));
    return;
  }
  int whole = exp + 1;
  if (n <= whole) {
    out->append(digits, static_cast<std::size_t>(n));
    out->append(static_cast<std::size_t>(whole - n), '0');
    return;
  }
  out->append(digits, static_cast<std::size_t>(whole));
  out->push_back('.');
  out->append(digits + whole, static_cast<std::size_t>(n - whole));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(std::int64_t z, std::int64_t* y, int* m, int* d) {
  z += 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

void appendOffset(std::int32_t offset, std::string* out) {
  std::int64_t minutes = offset / 60;
  out->push_back(minutes < 0 ? '-' : '+');
  if (minutes < 0)
    minutes = -minutes;
  appendPadded(minutes / 60, 2, out);
  appendPadded(minutes % 60, 2, out);
}

// The zone name of a value with a numeric offset: the local zone's
// abbreviation when the local zone has that offset at that instant.
void appendZoneName(const DateTime& t, std::string* out) {
#if defined(__wasi__)
  // WASI's C library knows UTC alone. cctz takes the zone from TZ (which
  // the npm launcher sets to the host's zone when it is unset) and its
  // rules from the host's zoneinfo files (TZDIR, else /usr/share/zoneinfo)
  // or from TZ itself, a POSIX rule (posix_zone_wasi.cc); a zone it cannot
  // load is UTC.
  namespace cctz = absl::time_internal::cctz;
  static const cctz::time_zone zone = cctz::local_time_zone();
  const auto when = std::chrono::time_point_cast<cctz::seconds>(
                        std::chrono::system_clock::from_time_t(0)) +
                    cctz::seconds(t.sec);
  const cctz::time_zone::absolute_lookup local = zone.lookup(when);
  if (local.offset == t.offset && local.abbr != nullptr &&
      local.abbr[0] != '\0') {
    out->append(local.abbr);
    return;
  }
#else
  tzset();
  std::time_t when = static_cast<std::time_t>(t.sec);
  std::tm tm{};
  if (localtime_r(&when, &tm) != nullptr && tm.tm_gmtoff == t.offset &&
      tm.tm_zone != nullptr && tm.tm_zone[0] != '\0') {
    out->append(tm.tm_zone);
    return;
  }
#endif
  appendOffset(t.offset, out);
}

void appendTime(const DateTime& t, std::string* out) {
  std::int64_t local = t.sec + t.offset;
  std::int64_t days = floorDiv(local, 86400);
  std::int64_t secs = local - days * 86400;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(days, &year, &month, &day);
  appendPadded(year, 4, out);
  out->push_back('-');
  appendPadded(month, 2, out);
  out->push_back('-');
  appendPadded(day, 2, out);
  out->push_back(' ');
  appendPadded(secs / 3600, 2, out);
  out->push_back(':');
  appendPadded(secs / 60 % 60, 2, out);
  out->push_back(':');
  appendPadded(secs % 60, 2, out);
  if (t.nsec != 0) {
    char frac[9];
    std::int32_t ns = t.nsec;
    for (int i = 8; i >= 0; --i) {
      frac[i] = static_cast<char>('0' + ns % 10);
      ns /= 10;
    }
    int len = 9;
    while (len > 0 && frac[len - 1] == '0')
      --len;
    out->push_back('.');
    out->append(frac, static_cast<std::size_t>(len));
  }
  out->push_back(' ');
  appendOffset(t.offset, out);
  out->push_back(' ');
  if (t.utc) {
    out->append("UTC");
  } else {
    appendZoneName(t, out);
  }
}

// An open list or mapping of the walk. `next` counts items of a list, or
// halves of entries of a mapping (key, then value); a mapping's entries in
// display order are order[first .. first + entries.size()).
struct Frame {
  const Value* v;
  std::size_t next;
  std::size_t first;
};

class DisplayWriter;

// Display order of a mapping's entries: by key, and keys that order alike
// (NaNs: no two other keys of a mapping do) by their values' display texts,
// so that the order the entries came in never shows.
bool entryBefore(const Entry* a, const Entry* b);

class DisplayWriter {
 public:
  explicit DisplayWriter(std::string* out) : out_(out) {}

  void write(const Value& root) {
    open(root);
    while (!stack_.empty()) {
      std::size_t top = stack_.size() - 1;
      const Value* v = stack_[top].v;
      std::size_t next = stack_[top].next++;
      if (v->kind() == Kind::List) {
        if (next == v->items().size()) {
          close();
          continue;
        }
        if (next > 0)
          out_->push_back(' ');
        open(*v->items()[next]);
        continue;
      }
      if (next == 2 * v->entries().size()) {
        close();
        continue;
      }
      const Entry* e = order_[stack_[top].first + next / 2];
      if (next % 2 == 0) {
        if (next > 0)
          out_->push_back(' ');
        open(*e->key);
      } else {
        out_->push_back(':');
        open(*e->value);
      }
    }
  }

 private:
  // Writes a scalar whole, or the opening of a collection and pushes it.
  void open(const Value& v) {
    switch (v.kind()) {
      case Kind::Null:
        out_->append("<nil>");
        return;
      case Kind::Bool:
        out_->append(v.b() ? "true" : "false");
        return;
      case Kind::Int:
        appendInteger(v.i(), out_);
        return;
      case Kind::Uint:
        appendInteger(v.u(), out_);
        return;
      case Kind::Float:
        appendFloat(v.f(), out_);
        return;
      case Kind::Text:
        out_->append(v.text());
        return;
      case Kind::Time:
        appendTime(v.time(), out_);
        return;
      case Kind::List:
        out_->append(kListOpen);
        stack_.push_back({&v, 0, 0});
        return;
      case Kind::TextMap:
      case Kind::GenMap: {
        out_->append(kMapOpen);
        std::size_t first = order_.size();
        for (const Entry& e : v.entries())
          order_.push_back(&e);
        std::sort(order_.begin() + static_cast<std::ptrdiff_t>(first),
                  order_.end(), entryBefore);
        stack_.push_back({&v, 0, first});
        return;
      }
    }
  }

  void close() {
    const Frame& f = stack_.back();
    out_->append(kCollectionClose);
    if (isMapKind(f.v->kind()))
      order_.resize(f.first);
    stack_.pop_back();
  }

  std::string* out_;
  std::vector<Frame> stack_;
  std::vector<const Entry*> order_;
};

bool entryBefore(const Entry* a, const Entry* b) {
  const int c = compareKeys(*a->key, *b->key);
  if (c != 0)
    return c < 0;
  std::string x;
  std::string y;
  DisplayWriter(&x).write(*a->value);
  DisplayWriter(&y).write(*b->value);
  return x < y;
}

// The length of the well-formed UTF-8 sequence at p (2 to 4 bytes; p[0] is
// not ASCII), or 0 when there is none; *bad is then the length of the
// maximal subpart to replace by one U+FFFD, as a WHATWG decoder does: the
// lead byte and the continuation bytes that fit it, up to the first that
// does not (which starts the next sequence) or the end of the text.
int utf8Sequence(const unsigned char* p, const unsigned char* end, int* bad) {
  const unsigned char lead = p[0];
  int need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0)
      lo = 0xA0;  // overlong below U+0800
    if (lead == 0xED)
      hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0)
      lo = 0x90;  // overlong below U+10000
    if (lead == 0xF4)
      hi = 0x8F;  // beyond U+10FFFF
  } else {
    *bad = 1;  // a continuation byte, C0, C1 or F5..FF
    return 0;
  }
  for (int i = 1; i <= need; ++i) {
    if (end - p <= i || p[i] < lo || p[i] > hi) {
      *bad = i;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// escapeAt, inline where the module's literals are written.
inline Escape escapeOf(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const auto* end =
      reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  const unsigned char c = *p;
  switch (kEscapeClass[c]) {
    case 0:
      return {1, {}};
    case 1:
      switch (c) {
        case '\\':
          return {1, "\\\\"};
        case '\'':
          return {1, "\\'"};
        case '\n':
          return {1, "\\n"};
        case '\r':
          return {1, "\\r"};
        default:
          return {1, std::string_view(kHexEscapes[c].data(), 4)};
      }
    default: {
      int bad = 0;
      const int len = utf8Sequence(p, end, &bad);
      if (len == 0) {
        // Bytes that are not UTF-8 become what a decoder shows for them,
        // so the module stays UTF-8 and the page unchanged.
        return {static_cast<std::size_t>(bad), "\\ufffd"};
      }
      // Only the two- and three-byte characters that can be escaped are
      // looked up: C2 (U+0080..U+00BF), D8 (U+0600..U+063F) and E2
      // (U+2000..U+2FFF) lead them.
      if ((len == 2 && (c == 0xC2 || c == 0xD8)) || (len == 3 && c == 0xE2)) {
        const char32_t cp =
            len == 2
                ? static_cast<char32_t>(((c & 0x1F) << 6) | (p[1] & 0x3F))
                : static_cast<char32_t>(((c & 0x0F) << 12) |
                                        ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        return {static_cast<std::size_t>(len), unicodeEscape(cp)};
      }
      return {static_cast<std::size_t>(len), {}};
    }
  }
}

}  // namespace

Escape escapeAt(std::string_view text, std::size_t at) {
  return escapeOf(text, at);
}

namespace {

template <class String>
void appendEscaped(std::string_view text, String* out) {
  std::size_t run = 0;  // start of the bytes copied as they are
  std::size_t at = 0;
  while (at < text.size()) {
    // Most bytes are copied as they are: the table says so without a call.
    if (kEscapeClass[static_cast<unsigned char>(text[at])] == 0) {
      ++at;
      continue;
    }
    const Escape e = escapeOf(text, at);
    if (!e.written.empty()) {
      out->append(text.data() + run, at - run);
      out->append(e.written);
      run = at + e.taken;
    }
    at += e.taken;
  }
  out->append(text.data() + run, at - run);
}

}  // namespace

void appendDisplayText(const Value& value, std::string* out) {
  DisplayWriter(out).write(value);
}

void appendTsLiteralBody(std::string_view text, std::string* out) {
  appendEscaped(text, out);
}

std::uint64_t escapedLength(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Escape e = escapeOf(text, at);
    n += e.written.empty() ? e.taken : e.written.size();
    at += e.taken;
  }
  return n;
}

std::uint64_t displayCost(const Value& scalar) {
  if (scalar.kind() == Kind::Text)
    return kMaxEscapeGrowth * std::uint64_t{scalar.text().size()};
  std::string shown;
  appendDisplayText(scalar, &shown);
  return escapedLength(shown);
}

namespace {

// Writes the module into *out; whenever it holds `piece` bytes or more
// after an entry line, it goes to `flush` and is emptied. The last part
// stays in *out. Fails, before the line that would pass it, once the
// module grows past what -check can read back.
template <class Flush>
Status renderInto(const Dict& dict, std::string* out, std::size_t piece,
                  std::uint64_t limit, Flush flush) {
  out->append(kModuleHead);
  std::uint64_t flushed = 0;
  std::string scratch;
  for (const DictEntry& e : dict) {
    const std::string_view code = e.code();
    const Value& value = *e.value();
    std::string_view shown = value.text();
    if (value.kind() != Kind::Text) {
      scratch.clear();
      appendDisplayText(value, &scratch);
      shown = scratch;
    }
    // In an object literal the plain key __proto__ sets the prototype
    // instead of adding an entry, which would drop the code; a computed
    // key is an ordinary property.
    const bool proto = code == "__proto__";
    const std::string_view opening = proto ? "  ['" : "  '";
    const std::string_view middle = proto ? "']: '" : "': '";
    constexpr std::string_view close = "',\n";
    // The line's bytes are counted only when the most it can take would
    // reach the bound.
    const std::uint64_t fixed = opening.size() + middle.size() + close.size();
    const std::uint64_t before = flushed + out->size() + kModuleTail.size();
    if (before + fixed + kMaxEscapeGrowth * (code.size() + shown.size()) >
            limit &&
        before + fixed + escapedLength(code) + escapedLength(shown) > limit) {
      return Error{std::string(kModuleTooLargeMessage)};
    }
    out->append(opening);
    appendTsLiteralBody(code, out);
    out->append(middle);
    appendTsLiteralBody(shown, out);
    out->append(close);
    if (out->size() >= piece) {
      flush(std::string_view(*out));
      flushed += out->size();
      out->clear();
    }
  }
  out->append(kModuleTail);
  return Ok{};
}

}  // namespace

Result<std::string> renderModule(const Dict& dict) {
  // The entry line "  '<code>': '<text>',\n" has 9 bytes of its own (11
  // for the computed __proto__ key).
  std::size_t size = kModuleHead.size() + kModuleTail.size();
  for (const DictEntry& e : dict) {
    const Value* v = e.value();
    size += 11 + e.code().size() +
            (v->kind() == Kind::Text ? v->text().size() : kNonTextEstimate);
  }
  std::string out;
  out.reserve(std::min<std::size_t>(size + size / 16, kMaxFileBytes));
  if (Status st = renderInto(dict, &out, static_cast<std::size_t>(-1),
                             kMaxFileBytes, [](std::string_view) {});
      !st) {
    return Error{st.error()};
  }
  return out;
}

Status renderModulePieces(const Dict& dict,
                          const std::function<void(std::string_view)>& take,
                          std::uint64_t limit) {
  std::string out;
  out.reserve(kModulePiece + kModulePiece / 4);
  if (Status st = renderInto(dict, &out, kModulePiece, limit, take); !st)
    return st;
  take(out);
  return Ok{};
}

}  // namespace marlix
