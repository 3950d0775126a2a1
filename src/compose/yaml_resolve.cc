/*
 * Resolves YAML scalar text into typed values. resolvePlain uses the first character to pick the
 * path: the fixed spellings (null, booleans, .nan, .inf), the number and date-time parser, or
 * plain text. resolveTagged runs the same resolution under an explicit tag and turns a kind
 * mismatch into a "cannot decode" error. Number parsing tries, in order, a date-time on the raw
 * text, a signed 64-bit integer, an unsigned one, a float, and finally a sign written after a
 * 0b/0o prefix; underscores are removed before the integer and float steps. Floats come from
 * std::from_chars where the library has it and from strtod otherwise.
 */
#include "compose/yaml_resolve.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

// std::from_chars for double is missing from libc++ before 17 (and from
// older Apple SDKs); std::strtod gives the same correctly rounded value.
// marlix never calls setlocale, so strtod reads the "C" locale's decimal
// point.
#if defined(__cpp_lib_to_chars) && !MARLIX_FORCE_FALLBACKS
#define MARLIX_HAVE_FLOAT_FROM_CHARS 1
#endif

namespace marlix {

namespace {

// shortTag turns tags with this prefix into "!!" plus the rest, so "tag:yaml.org,2002:int" becomes
// "!!int".
constexpr std::string_view kLongTagPrefix = "tag:yaml.org,2002:";
// 2^63, the magnitude of the most negative int64; a positive magnitude must stay below it.
constexpr std::uint64_t kInt64Limit = std::uint64_t{1} << 63;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool oneOf(std::string_view s, std::string_view a, std::string_view b,
           std::string_view c) {
  return s == a || s == b || s == c;
}

// The spellings that resolve without looking at digits. Returns false when
// `text` is none of them.
bool resolveExact(std::string_view text, Value* out) {
  // Empty text resolves to null, just like "~".
  if (text.empty() || text == "~" || oneOf(text, "null", "Null", "NULL")) {
    out->setKind(Kind::Null);
    return true;
  }
  if (oneOf(text, "true", "True", "TRUE")) {
    out->setKind(Kind::Bool);
    out->setBool(true);
    return true;
  }
  if (oneOf(text, "false", "False", "FALSE")) {
    out->setKind(Kind::Bool);
    out->setBool(false);
    return true;
  }
  if (oneOf(text, ".nan", ".NaN", ".NAN")) {
    out->setKind(Kind::Float);
    out->setFloat(std::numeric_limits<double>::quiet_NaN());
    return true;
  }
  // Only the infinities take a sign: "-.inf" is negative infinity, while "+.nan" matches nothing
  // here.
  std::string_view inf = text;
  bool negative = false;
  if (!inf.empty() && (inf[0] == '+' || inf[0] == '-')) {
    negative = inf[0] == '-';
    inf.remove_prefix(1);
  }
  if (oneOf(inf, ".inf", ".Inf", ".INF")) {
    out->setKind(Kind::Float);
    out->setFloat(negative ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity());
    return true;
  }
  // Returning false leaves `out` untouched, so the caller's Text kind stands.
  return false;
}

// ---- date-time ----

// Reads one or two digits at `pos`.
bool readSmall(std::string_view s, std::size_t& pos, int* v) {
  // Stops after two digits, so "2024-1-5" reads month 1 and day 5, while a third digit then fails
  // the next expect().
  if (pos >= s.size() || !isDigit(s[pos]))
    return false;
  int n = s[pos++] - '0';
  if (pos < s.size() && isDigit(s[pos]))
    n = n * 10 + (s[pos++] - '0');
  *v = n;
  return true;
}

// Reads exactly `count` digits at `pos`.
bool readFixed(std::string_view s, std::size_t& pos, int count, int* v) {
  if (s.size() - pos < static_cast<std::size_t>(count))
    return false;
  int n = 0;
  for (int k = 0; k < count; ++k) {
    char c = s[pos + k];
    if (!isDigit(c))
      return false;
    n = n * 10 + (c - '0');
  }
  pos += count;
  *v = n;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c)
    return false;
  ++pos;
  return true;
}

bool isLeapYear(int y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  // Callers must pass a month of 1 to 12, since it indexes the table; parseDateTime checks the
  // range first and relies on short-circuit evaluation.
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Date alone, date 'T' time zone, or date blank time (UTC). The caller has
// checked that the text starts with four digits and '-'.
bool parseDateTime(std::string_view s, DateTime* out) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!readFixed(s, pos, 4, &year) || !expect(s, pos, '-') ||
      !readSmall(s, pos, &month) || !expect(s, pos, '-') ||
      !readSmall(s, pos, &day)) {
    return false;
  }
  // The day is checked against the real month length: 2023-02-29 fails, 2024-02-29 passes.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return false;
  }
  // A date with no time is midnight UTC.
  int hour = 0, minute = 0, second = 0, nsec = 0, offset = 0;
  bool utc = true;
  if (pos < s.size()) {
    const char sep = s[pos++];
    // After 'T' or 't' a zone must follow. After a blank no zone is read, so "2001-12-14 21:59:43"
    // is UTC and a trailing " Z" fails.
    const bool zoned = sep == 'T' || sep == 't';
    if (!zoned && sep != ' ')
      return false;
    if (!readSmall(s, pos, &hour) || !expect(s, pos, ':') ||
        !readSmall(s, pos, &minute) || !expect(s, pos, ':') ||
        !readSmall(s, pos, &second)) {
      return false;
    }
    if (hour > 23 || minute > 59 || second > 59)
      return false;
    // The fraction may have one to nine digits and is scaled to nanoseconds, so ".5" gives
    // 500000000. A bare dot and a tenth digit both fail.
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      int n = 0;
      while (pos < s.size() && isDigit(s[pos])) {
        if (++n > 9)
          return false;
        nsec = nsec * 10 + (s[pos++] - '0');
      }
      if (n == 0)
        return false;
      for (; n < 9; ++n)
        nsec *= 10;
    }
    if (zoned) {
      if (pos >= s.size())
        return false;
      const char z = s[pos++];
      if (z != 'Z') {
        int hh = 0, mm = 0;
        if ((z != '+' && z != '-') || !readFixed(s, pos, 2, &hh) ||
            !expect(s, pos, ':') || !readFixed(s, pos, 2, &mm)) {
          return false;
        }
        // Offsets of 24 hours or 60 minutes are written in practice.
        if (hh > 24 || mm > 60)
          return false;
        // Seconds east of UTC: "+05:30" gives 19800, and "-05:30" gives -19800.
        offset = (hh * 60 + mm) * 60;
        if (z == '-')
          offset = -offset;
        utc = false;
      }
    }
    // Any character left after the time or zone rejects the whole text.
    if (pos != s.size())
      return false;
  }
  // Subtracting the offset gives UTC seconds since the epoch. For example,
  // "1970-01-01T01:00:00+01:00" gives 0 + 3600 - 3600 = 0.
  out->sec = daysFromCivil(year, month, day) * 86400 + hour * 3600 +
             minute * 60 + second - offset;
  out->nsec = nsec;
  out->offset = offset;
  out->utc = utc;
  return true;
}

// ---- integers ----

int digitValue(char c) {
  // Characters that are neither digits nor letters give 99, which fails every base check in
  // parseDigits.
  if (isDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  return 99;
}

// At least one digit of `base`, no sign; false on overflow.
bool parseDigits(std::string_view s, int base, std::uint64_t* out) {
  if (s.empty())
    return false;
  std::uint64_t n = 0;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    const int d = digitValue(c);
    if (d >= base)
      return false;
    // n * base + d fits in 64 bits exactly when n <= (max - d) / base in integer division, so this
    // tests for overflow before multiplying.
    if (n > (max - d) / base)
      return false;
    n = n * base + d;
  }
  *out = n;
  return true;
}

// An unsigned integer whose base follows from its prefix: 0x/0X, 0o/0O,
// 0b/0B, a leading 0 for octal, else decimal.
bool parseUnsignedPrefixed(std::string_view s, std::uint64_t* out) {
  // "0" is handled apart because a leading 0 otherwise means octal, and dropping it would leave no
  // digits, which parseDigits rejects.
  if (s == "0") {
    *out = 0;
    return true;
  }
  int base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    // OR-ing 0x20 lowercases an ASCII letter, so 0X, 0O and 0B are accepted too.
    const char p = static_cast<char>(s[1] | 0x20);
    // A letter prefix needs at least one digit after it. "0x" alone goes to the octal branch,
    // where 'x' fails; "012" is octal 10; "09" fails here.
    if (s.size() >= 3 && (p == 'x' || p == 'o' || p == 'b')) {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  return parseDigits(s, base, out);
}

// An optional sign, then the magnitude as `parse` reads it; fails when the
// value does not fit a signed 64-bit integer.
template <class Parse>
bool parseSigned(std::string_view s, Parse parse, std::int64_t* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  if (!parse(s, &magnitude))
    return false;
  // A negative value may reach 2^63 (the int64 minimum) and a positive one 2^63 - 1. 0 - magnitude
  // wraps in unsigned arithmetic before the conversion.
  if (negative ? magnitude > kInt64Limit : magnitude >= kInt64Limit) {
    return false;
  }
  *out = negative ? static_cast<std::int64_t>(0 - magnitude)
                  : static_cast<std::int64_t>(magnitude);
  return true;
}

// ---- floats ----

// Whether `s` reads as [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool looksLikeFloat(std::string_view s) {
  // Accepts "1.", ".5" and "1e3"; rejects ".", "e3" and "1e".
  std::size_t pos = 0;
  const std::size_t n = s.size();
  if (pos < n && (s[pos] == '+' || s[pos] == '-'))
    ++pos;
  std::size_t start = pos;
  while (pos < n && isDigit(s[pos]))
    ++pos;
  const bool intDigits = pos > start;
  if (pos < n && s[pos] == '.') {
    ++pos;
    start = pos;
    while (pos < n && isDigit(s[pos]))
      ++pos;
    if (!intDigits && pos == start)
      return false;
  } else if (!intDigits) {
    return false;
  }
  if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < n && (s[pos] == '+' || s[pos] == '-'))
      ++pos;
    start = pos;
    while (pos < n && isDigit(s[pos]))
      ++pos;
    if (pos == start)
      return false;
  }
  return pos == n;
}

// The decimal exponent of the leading nonzero digit of a text that
// looksLikeFloat, saturated far beyond the double range. Only the sign
// matters: it tells overflow from underflow.
std::int64_t leadingExponent(std::string_view s) {
  // Examples: "123e5" has three integer digits, so lead is 2 and the result 7; "0.001e2" has lead
  // -3 and exponent 2, so the result is -1. The caps keep int64 from overflowing on huge digit
  // runs or exponents.
  std::size_t pos = 0;
  if (s[pos] == '+' || s[pos] == '-')
    ++pos;
  std::int64_t lead = 0;
  bool seen = false;
  std::int64_t intDigits = 0;
  for (; pos < s.size() && isDigit(s[pos]); ++pos) {
    if (seen || s[pos] != '0') {
      seen = true;
      if (intDigits < 100000)
        ++intDigits;
    }
  }
  if (seen) {
    lead = intDigits - 1;
  } else if (pos < s.size() && s[pos] == '.') {
    for (++pos; pos < s.size() && s[pos] == '0'; ++pos) {
      if (lead > -100000)
        --lead;
    }
    // This extra step counts the place of the first nonzero fraction digit, after the zeros
    // counted above.
    --lead;
  }
  while (pos < s.size() && s[pos] != 'e' && s[pos] != 'E')
    ++pos;
  std::int64_t exp = 0;
  if (pos < s.size()) {
    ++pos;
    bool negative = false;
    if (s[pos] == '+' || s[pos] == '-')
      negative = s[pos++] == '-';
    for (; pos < s.size(); ++pos) {
      if (exp < 1000000)
        exp = exp * 10 + (s[pos] - '0');
    }
    if (negative)
      exp = -exp;
  }
  return lead + exp;
}

// A correctly rounded double of a text that looksLikeFloat. Fails on
// overflow; an underflow gives zero (or a denormal) of the right sign.
bool parseFloat(std::string_view s, double* out) {
  std::string_view digits = s;
  // A leading '+' is dropped because std::from_chars does not accept one; a '-' is kept for both
  // parsers.
  if (s[0] == '+')
    digits.remove_prefix(1);
  double v = 0;
#ifdef MARLIX_HAVE_FLOAT_FROM_CHARS
  const auto [ptr, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ptr != digits.data() + digits.size())
    return false;
  // std::from_chars leaves `v` unchanged on a range error. A nonnegative leading exponent means
  // overflow, which fails; otherwise it is underflow, and a zero of the text's sign is set here.
  if (ec == std::errc::result_out_of_range) {
    if (leadingExponent(s) >= 0)
      return false;
    v = s[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
#else
  // strtod wants a terminated string; it reports both ends of the range
  // with ERANGE, and on underflow already gives the signed zero or the
  // denormal that from_chars gives.
  const std::string text(digits);
  char* end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size())
    return false;
  if (errno == ERANGE && leadingExponent(s) >= 0)
    return false;
#endif
  *out = v;
  return true;
}

// ---- numbers and date-times ----

void clearScalar(Value* out) {
  // Resets the boolean and integer to false and 0 before a new resolution.
  out->setBool(false);
  out->setInt(0);
}

void resolveNumber(std::string_view text, Arena& arena, Value* out) {
  DateTime time;
  if (text.size() > 4 && isDigit(text[0]) && isDigit(text[1]) &&
      isDigit(text[2]) && isDigit(text[3]) && text[4] == '-' &&
      parseDateTime(text, &time)) {
    out->setTime(arena.newTime(time));
    out->setKind(Kind::Time);
    return;
  }

  std::string stripped;
  std::string_view plain = text;
  // Underscores are removed anywhere, so "1_000" reads as 1000; the date-time check above runs on
  // the text as written.
  if (text.find('_') != std::string_view::npos) {
    stripped.reserve(text.size());
    for (char c : text) {
      if (c != '_')
        stripped.push_back(c);
    }
    plain = stripped;
  }

  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  // Signed is tried first, so values that fit int64 are Int and only 2^63 to 2^64 - 1 become Uint.
  // Text such as "-9223372036854775809" fits neither and ends up a Float.
  if (parseSigned(plain, parseUnsignedPrefixed, &i)) {
    out->setInt(i);
    out->setKind(Kind::Int);
    return;
  }
  if (parseUnsignedPrefixed(plain, &u)) {
    out->setUint(u);
    out->setKind(Kind::Uint);
    return;
  }
  // Reached by texts such as "09", whose octal parse failed: the text still looks like a float and
  // becomes 9.0.
  if (looksLikeFloat(plain) && parseFloat(plain, &f)) {
    out->setFloat(f);
    out->setKind(Kind::Float);
    return;
  }
  // A sign after the prefix: 0b-101 is -5.
  if (plain.size() > 2 && plain[0] == '0' &&
      (plain[1] == 'b' || plain[1] == 'o')) {
    const int base = plain[1] == 'b' ? 2 : 8;
    const std::string_view rest = plain.substr(2);
    auto inBase = [base](std::string_view s, std::uint64_t* v) {
      return parseDigits(s, base, v);
    };
    if (parseSigned(rest, inBase, &i)) {
      out->setInt(i);
      out->setKind(Kind::Int);
      return;
    }
    // With no sign after the prefix, a magnitude too large for int64 still fits as Uint.
    if (parseDigits(rest, base, &u)) {
      out->setUint(u);
      out->setKind(Kind::Uint);
      return;
    }
  }
  // Nothing matched, so the value stays Text.
  out->setKind(Kind::Text);
}

}  // namespace

std::string shortTag(std::string_view tag) {
  // Any tag without the yaml.org prefix, such as "!foo", is returned as it is.
  if (tag.substr(0, kLongTagPrefix.size()) == kLongTagPrefix) {
    return "!!" + std::string(tag.substr(kLongTagPrefix.size()));
  }
  return std::string(tag);
}

void resolvePlain(std::string_view text, Arena& arena, Value* out) {
  // The value starts as Text with its text set, and the branches below change the kind only when a
  // spelling or number matches. So "Nope" or "yes" stay Text.
  clearScalar(out);
  out->setText(text);
  out->setKind(Kind::Text);
  const char first = text.empty() ? '\0' : text[0];
  switch (first) {
    case '\0':
    case '~':
    case 'n':
    case 'N':
    case 't':
    case 'T':
    case 'f':
    case 'F':
      resolveExact(text, out);
      return;
    case '.':
      if (resolveExact(text, out))
        return;
      // A leading dot is either one of the exact spellings or a float such as ".5".
      if (double f = 0; looksLikeFloat(text) && parseFloat(text, &f)) {
        out->setFloat(f);
        out->setKind(Kind::Float);
      }
      return;
    case '+':
    case '-':
      // A signed text is either a signed infinity or a number such as "-12".
      if (resolveExact(text, out))
        return;
      resolveNumber(text, arena, out);
      return;
    default:
      if (isDigit(first))
        resolveNumber(text, arena, out);
      return;
  }
}

namespace {

// Standard base64 with '=' padding; line breaks are skipped.
bool decodeBase64(std::string_view in, std::string* out) {
  // After CR and LF are dropped, the length must be a multiple of four. '=' counts as padding only
  // in the last quartet; anywhere else sextet() returns -1 and decoding fails.
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (isDigit(c))
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  std::string clean;
  clean.reserve(in.size());
  for (char c : in) {
    if (c != '\r' && c != '\n')
      clean.push_back(c);
  }
  if (clean.size() % 4 != 0)
    return false;
  out->clear();
  out->reserve(clean.size() / 4 * 3);
  for (std::size_t q = 0; q < clean.size(); q += 4) {
    const bool last = q + 4 == clean.size();
    int pad = 0;
    if (last && clean[q + 3] == '=')
      pad = clean[q + 2] == '=' ? 2 : 1;
    std::uint32_t bits = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      const int v = sextet(clean[q + k]);
      if (v < 0)
        return false;
      bits = bits << 6 | static_cast<std::uint32_t>(v);
    }
    // The sextets read are shifted into a full 24-bit group, and then only whole bytes are
    // emitted: one byte for "==" padding, two for "=".
    bits <<= 6 * pad;
    out->push_back(static_cast<char>(bits >> 16 & 0xFF));
    if (pad < 2)
      out->push_back(static_cast<char>(bits >> 8 & 0xFF));
    if (pad < 1)
      out->push_back(static_cast<char>(bits & 0xFF));
  }
  return true;
}

void setText(std::string_view text, Value* out) {
  clearScalar(out);
  out->setKind(Kind::Text);
  out->setText(text);
}

}  // namespace

Status resolveTagged(std::string_view tag, std::string_view text, Arena& arena,
                     Value* out) {
  // !!str skips resolution, so "!!str 12" stays the text "12".
  if (tag == "!!str") {
    setText(text, out);
    return Ok{};
  }
  if (tag == "!!binary") {
    std::string bytes;
    if (!decodeBase64(text, &bytes)) {
      return Error{"!!binary value contains invalid base64 data"};
    }
    // The decoded bytes live in a local string, so they are copied into the arena before the value
    // refers to them.
    setText(arena.copyText(bytes), out);
    return Ok{};
  }
  const bool wantInt = tag == "!!int";
  const bool wantFloat = tag == "!!float";
  const bool wantBool = tag == "!!bool";
  const bool wantNull = tag == "!!null";
  const bool wantTime = tag == "!!timestamp";
  // Any other tag, such as "!foo", keeps the text as written.
  if (!wantInt && !wantFloat && !wantBool && !wantNull && !wantTime) {
    setText(text, out);
    return Ok{};
  }

  // The text is resolved as if it were plain, and the kind it gets is then compared with the tag.
  resolvePlain(text, arena, out);
  const Kind got = out->kind();
  const bool isInt = got == Kind::Int || got == Kind::Uint;
  // An integer is accepted under !!float and converted, so "!!float 3" gives 3.0.
  if (wantFloat && isInt) {
    out->setFloat(got == Kind::Int ? static_cast<double>(out->i())
                                   : static_cast<double>(out->u()));
    out->setKind(Kind::Float);
    return Ok{};
  }
  if ((wantInt && isInt) || (wantFloat && got == Kind::Float) ||
      (wantBool && got == Kind::Bool) || (wantNull && got == Kind::Null) ||
      (wantTime && got == Kind::Time)) {
    return Ok{};
  }
  // Date-times are only looked for under !!timestamp; under the other tags
  // such a text is a string. A plain << would have been the merge key.
  std::string_view gotTag = kindTag(got);
  if (got == Kind::Time)
    gotTag = "!!str";
  if (text == "<<")
    gotTag = "!!merge";
  return Error{"cannot decode " + std::string(gotTag) + " `" +
               std::string(text) + "` as a " + std::string(tag)};
}

// Int and Uint share "!!int", and both map kinds share "!!map".
std::string_view kindTag(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "!!null";
    case Kind::Bool:
      return "!!bool";
    case Kind::Int:
    case Kind::Uint:
      return "!!int";
    case Kind::Float:
      return "!!float";
    case Kind::Text:
      return "!!str";
    case Kind::Time:
      return "!!timestamp";
    case Kind::List:
      return "!!seq";
    case Kind::TextMap:
    case Kind::GenMap:
      return "!!map";
  }
  // Reached only for a value outside the listed kinds.
  return "!!str";
}

}  // namespace marlix
