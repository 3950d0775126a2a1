// Part of FastScanner (scanner.h): flow sequences and mappings that end on
// their line.

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

namespace {

using fastline::anchorChar;
using fastline::kMaxKeyBytes;
using fastline::skipSpaces;

constexpr int kMaxFlowDepth = 32;
// The tokens of a line are all kept until its events are out: a flow
// collection of more is left to libyaml, which takes them a few at a time.
constexpr std::size_t kMaxLineTokens = 1024;

}  // namespace

std::size_t FastScanner::scanFlowScalar(const Line& ln, std::size_t x,
                                        bool key) {
  const char c = ln.p[x];
  if (std::strchr("-?:,[]{}#&*!|>'\"%@`", c) != nullptr) {
    if (c != '-' || x + 1 == ln.size ||
        std::strchr(" ,[]{}:#", ln.p[x + 1]) != nullptr)
      return 0;
  }
  std::size_t i = x;
  std::size_t last = x;
  while (i < ln.size) {
    const char ch = ln.p[i];
    if (ch == ',' || ch == '[' || ch == ']' || ch == '{' || ch == '}')
      break;
    if (ch == ':' && key && i + 1 < ln.size && ln.p[i + 1] == ' ')
      break;  // the key's value indicator
    if (ch == ':' || ch == '#')
      return 0;
    if (ch == ' ') {
      i = skipSpaces(ln, i);
      continue;
    }
    ++i;
    last = i;
  }
  if (i == ln.size)
    return 0;
  Token& t = add(TokenType::Scalar);
  t.style = YAML_PLAIN_SCALAR_STYLE;
  setView(t, x, last);
  return last;
}

// A flow collection that ends on its line: the index past its end, or 0 to
// decline. Mappings hold `key: value` pairs with scalar keys and values.
std::size_t FastScanner::scanFlow(const Line& ln, std::size_t x, int depth) {
  if (depth >= kMaxFlowDepth)
    return 0;
  const bool map = ln.p[x] == '{';
  const char close = map ? '}' : ']';
  const TokenType endTok =
      map ? TokenType::FlowMappingEnd : TokenType::FlowSequenceEnd;
  add(map ? TokenType::FlowMappingStart : TokenType::FlowSequenceStart);
  std::size_t i = skipSpaces(ln, x + 1);
  if (i == ln.size)
    return 0;
  if (ln.p[i] == close) {
    add(endTok);
    return i + 1;
  }
  for (;;) {
    if (count_ > kMaxLineTokens)
      return 0;
    if (map) {
      const std::size_t keyStart = i;
      add(TokenType::Key);
      std::size_t e = 0;
      if (ln.p[i] == '\'' || ln.p[i] == '"')
        e = scanQuoted(ln, i, &add(TokenType::Scalar));
      else
        e = scanFlowScalar(ln, i, true);
      if (e == 0 || e == kMultiLine)
        return 0;
      const std::size_t z = skipSpaces(ln, e);
      if (z + 1 >= ln.size || ln.p[z] != ':' || ln.p[z + 1] != ' ' ||
          z - keyStart > kMaxKeyBytes)
        return 0;
      add(TokenType::Value);
      i = skipSpaces(ln, z + 1);
      if (i == ln.size || ln.p[i] == ',' || ln.p[i] == close)
        return 0;
    }
    std::size_t e = 0;
    switch (ln.p[i]) {
      case '[':
      case '{':
        e = scanFlow(ln, i, depth + 1);
        break;
      case '\'':
      case '"':
        e = scanQuoted(ln, i, &add(TokenType::Scalar));
        break;
      case '*': {
        e = i + 1;
        while (e < ln.size && anchorChar(ln.p[e]))
          ++e;
        if (e == i + 1 || e == ln.size ||
            std::strchr(" ,]}", ln.p[e]) == nullptr)
          return 0;
        setView(add(TokenType::Alias), i + 1, e);
        break;
      }
      default:
        e = scanFlowScalar(ln, i, false);
        break;
    }
    if (e == 0 || e == kMultiLine)
      return 0;
    i = skipSpaces(ln, e);
    if (i == ln.size)
      return 0;
    if (ln.p[i] == ',') {
      add(TokenType::FlowEntry);
      i = skipSpaces(ln, i + 1);
      if (i == ln.size || std::strchr(",]}", ln.p[i]) != nullptr)
        return 0;  // a trailing or doubled comma
      continue;
    }
    if (ln.p[i] != close)
      return 0;
    add(endTok);
    return i + 1;
  }
}

}  // namespace marlix::inline MARLIX_FAST_NS
