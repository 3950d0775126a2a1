#include "module_render.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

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
  tzset();
  std::time_t when = static_cast<std::time_t>(t.sec);
  std::tm tm{};
  if (localtime_r(&when, &tm) != nullptr && tm.tm_gmtoff == t.offset &&
      tm.tm_zone != nullptr && tm.tm_zone[0] != '\0') {
    out->append(tm.tm_zone);
    return;
  }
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
        out_->push_back('[');
        stack_.push_back({&v, 0, 0});
        return;
      case Kind::TextMap:
      case Kind::GenMap: {
        out_->append("map[");
        std::size_t first = order_.size();
        for (const Entry& e : v.entries())
          order_.push_back(&e);
        std::stable_sort(order_.begin() + static_cast<std::ptrdiff_t>(first),
                         order_.end(), [](const Entry* a, const Entry* b) {
                           return compareKeys(*a->key, *b->key) < 0;
                         });
        stack_.push_back({&v, 0, first});
        return;
      }
    }
  }

  void close() {
    const Frame& f = stack_.back();
    out_->push_back(']');
    if (isMapKind(f.v->kind()))
      order_.resize(f.first);
    stack_.pop_back();
  }

  std::string* out_;
  std::vector<Frame> stack_;
  std::vector<const Entry*> order_;
};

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

// The code point of the well-formed two- or three-byte sequence at p.
char32_t codePointOf(const unsigned char* p, int len) {
  if (len == 2)
    return static_cast<char32_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
  return static_cast<char32_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) |
                               (p[2] & 0x3F));
}

// The one place that decides which well-formed characters of a text are
// written as \uXXXX escapes (the value of the literal stays the same):
// - U+2028 and U+2029, which end a line in a JavaScript literal;
// - the C1 controls U+0080 to U+009F (U+009B is the terminal's CSI, U+0085
//   a line end to some readers), which a terminal showing `git diff` or
//   `cat` would act on;
// - the bidirectional formatting characters U+061C, U+200E, U+200F, U+202A
//   to U+202E and U+2066 to U+2069, which make a line read differently
//   from what it is (the "Trojan Source" class code hosts flag).
// Every one is two or three bytes long in UTF-8, so the byte loop above
// sends it here: C2 and D8 are not plain lead bytes, E2 is kept out of the
// run of plain three-byte characters.
constexpr bool escapedAsUnicode(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
         cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

template <class String>
void appendEscaped(std::string_view text, String* out) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  auto classOf = [](const char* q) {
    return kEscapeClass[static_cast<unsigned char>(*q)];
  };
  while (p != end) {
    // Bytes that are copied as they are make up nearly every text: pass
    // them eight at a time.
    while (end - p >= 8 && (classOf(p) | classOf(p + 1) | classOf(p + 2) |
                            classOf(p + 3) | classOf(p + 4) | classOf(p + 5) |
                            classOf(p + 6) | classOf(p + 7)) == 0) {
      p += 8;
    }
    if (p == end)
      break;
    std::uint8_t cls = classOf(p);
    if (cls == 0) {
      ++p;
      continue;
    }
    if (cls == 2) {
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      // Most texts are Chinese: three-byte characters whose lead byte puts
      // no bound on the next two beyond being continuation bytes (E1, E3
      // to EC, EE, EF). E0 and ED narrow the second byte, and E2 can start
      // U+2028 or U+2029: those take the full test below.
      auto plainWide = [end](const unsigned char* q) {
        return end - reinterpret_cast<const char*>(q) >= 3 && q[0] >= 0xE1 &&
               q[0] <= 0xEF && q[0] != 0xE2 && q[0] != 0xED &&
               (q[1] & 0xC0) == 0x80 && (q[2] & 0xC0) == 0x80;
      };
      if (plainWide(u)) {
        do {
          u += 3;
        } while (plainWide(u));
        p = reinterpret_cast<const char*>(u);
        continue;
      }
      int bad = 0;
      const int len =
          utf8Sequence(u, reinterpret_cast<const unsigned char*>(end), &bad);
      const char32_t cp = len > 0 && len < 4 ? codePointOf(u, len) : 0;
      if (len > 0 && escapedAsUnicode(cp)) {
        out->append(run, p);
        const char esc[6] = {'\\',
                             'u',
                             kHex[cp >> 12],
                             kHex[(cp >> 8) & 0xF],
                             kHex[(cp >> 4) & 0xF],
                             kHex[cp & 0xF]};
        out->append(esc, sizeof esc);
        p += len;
        run = p;
      } else if (len > 0) {
        p += len;
      } else {
        // Bytes that are not UTF-8 become what a decoder shows for them,
        // so the module stays UTF-8 and the page unchanged.
        out->append(run, p);
        out->append("\\ufffd");
        p += bad;
        run = p;
      }
      continue;
    }
    out->append(run, p);
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\':
        out->append("\\\\");
        break;
      case '\'':
        out->append("\\'");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      default: {
        char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        out->append(esc, sizeof esc);
        break;
      }
    }
    ++p;
    run = p;
  }
  out->append(run, p);
}

}  // namespace

void appendDisplayText(const Value& value, std::string* out) {
  DisplayWriter(out).write(value);
}

void appendTsLiteralBody(std::string_view text, std::string* out) {
  appendEscaped(text, out);
}

namespace {

// Writes the module into *out; whenever it holds `piece` bytes or more
// after an entry line, it goes to `flush` and is emptied. The last part
// stays in *out.
template <class Flush>
void renderInto(const Dict& dict, std::string* out, std::size_t piece,
                Flush flush) {
  out->append(kModuleHead);
  std::string scratch;
  // The codes come in sorted order, their texts in document order, so every
  // entry would wait for memory: fetch a few entries ahead, the code's and
  // the value's values first, then their texts.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < dict.size(); ++i) {
    if (i + 2 * kAhead < dict.size()) {
      const DictEntry& far = dict[i + 2 * kAhead];
      __builtin_prefetch(far.key);
      __builtin_prefetch(far.value());
    }
    if (i + kAhead < dict.size()) {
      const DictEntry& next = dict[i + kAhead];
      __builtin_prefetch(next.code().data());
      if (next.value()->kind() == Kind::Text)
        __builtin_prefetch(next.value()->text().data());
    }
    const DictEntry& e = dict[i];
    const std::string_view code = e.code();
    const Value& value = *e.value();
    // In an object literal the plain key __proto__ sets the prototype
    // instead of adding an entry, which would drop the code; a computed
    // key is an ordinary property.
    bool proto = code == "__proto__";
    out->append(proto ? "  ['" : "  '");
    appendTsLiteralBody(code, out);
    out->append(proto ? "']: '" : "': '");
    if (value.kind() == Kind::Text) {
      appendTsLiteralBody(value.text(), out);
    } else {
      scratch.clear();
      appendDisplayText(value, &scratch);
      appendTsLiteralBody(scratch, out);
    }
    out->append("',\n");
    if (out->size() >= piece) {
      flush(std::string_view(*out));
      out->clear();
    }
  }
  out->append(kModuleTail);
}

}  // namespace

std::string renderModule(const Dict& dict) {
  // The entry line "  '<code>': '<text>',\n" has 9 bytes of its own (11
  // for the computed __proto__ key).
  std::size_t size = kModuleHead.size() + kModuleTail.size();
  // The codes come sorted, their values in document order.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < dict.size(); ++i) {
    if (i + kAhead < dict.size())
      __builtin_prefetch(dict[i + kAhead].value());
    const Value* v = dict[i].value();
    size += 11 + dict[i].code().size() +
            (v->kind() == Kind::Text ? v->text().size() : kNonTextEstimate);
  }
  std::string out;
  out.reserve(size + size / 16);
  renderInto(dict, &out, static_cast<std::size_t>(-1), [](std::string_view) {});
  return out;
}

void renderModulePieces(const Dict& dict,
                        const std::function<void(std::string_view)>& take) {
  std::string out;
  out.reserve(kModulePiece + kModulePiece / 4);
  renderInto(dict, &out, kModulePiece, take);
  take(out);
}

}  // namespace marlix
