#pragma once

// The UTF-8 that the line window lets through: the characters the fast event
// source transcribes. libyaml's reader refuses some of the rest and takes
// others (NEL, LS, PS, U+FEFF) as line breaks or a byte order mark: those
// lines are left to it.

#include <cstddef>

namespace marlix::utf8 {

// The bytes that rule a sequence out, as named ranges: widening one reads as
// wrong. A lead byte is followed by its continuation bytes 80 to BF.
constexpr unsigned char kFirstLead = 0xC2;  // C0, C1: overlong two-byte forms
constexpr unsigned char kLastLead = 0xF4;   // F5 to FF: past U+10FFFF
// C2 80 to C2 9F: the C1 controls, NEL (C2 85) among them.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1Last = 0x9F;
// E0 80 to E0 9F: overlong three-byte forms.
constexpr unsigned char kOverlong3Lead = 0xE0;
constexpr unsigned char kOverlong3Last = 0x9F;
// ED A0 to ED BF: the UTF-16 surrogates U+D800 to U+DFFF.
constexpr unsigned char kSurrogateLead = 0xED;
constexpr unsigned char kSurrogateFirst = 0xA0;
// E2 80 A8, E2 80 A9: LS and PS, line breaks to libyaml.
constexpr unsigned char kLineSepLead = 0xE2;
constexpr unsigned char kLineSepSecond = 0x80;
constexpr unsigned char kLineSep = 0xA8;
constexpr unsigned char kParaSep = 0xA9;
// EF BB BF: U+FEFF, the byte order mark. EF BF BE, EF BF BF: the
// noncharacters U+FFFE and U+FFFF.
constexpr unsigned char kSpecialsLead = 0xEF;
constexpr unsigned char kBomSecond = 0xBB;
constexpr unsigned char kBomThird = 0xBF;
constexpr unsigned char kNoncharSecond = 0xBF;
constexpr unsigned char kNoncharFFFE = 0xBE;
constexpr unsigned char kNoncharFFFF = 0xBF;
// E3 to EC: most of CJK, with nothing in them to rule out.
constexpr unsigned char kCjkFirstLead = 0xE3;
constexpr unsigned char kCjkLastLead = 0xEC;
// F0 80 to F0 8F: overlong four-byte forms; F4 90 and up: past U+10FFFF.
constexpr unsigned char kOverlong4Lead = 0xF0;
constexpr unsigned char kOverlong4Last = 0x8F;
constexpr unsigned char kPastMaxSecond = 0x90;

inline bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of a transcribed character at s
// (n bytes available, n >= 1), 0 for one that is not, -1 when it may be
// cut off by the end of the bytes.
inline int sequenceAt(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  if (c < kFirstLead || c > kLastLead)
    return 0;  // controls, DEL, stray continuations, overlong starts
  const int len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (n < static_cast<std::size_t>(len)) {
    for (std::size_t k = 1; k < n; ++k)
      if (!isContinuation(s[k]))
        return 0;
    return -1;
  }
  for (int k = 1; k < len; ++k)
    if (!isContinuation(s[k]))
      return 0;
  if (len == 2)
    return c == kC1Lead && s[1] <= kC1Last ? 0 : 2;
  if (len == 3) {
    if (c >= kCjkFirstLead && c <= kCjkLastLead)
      return 3;
    if (c == kOverlong3Lead && s[1] <= kOverlong3Last)
      return 0;
    if (c == kSurrogateLead && s[1] >= kSurrogateFirst)
      return 0;
    if (c == kLineSepLead && s[1] == kLineSepSecond &&
        (s[2] == kLineSep || s[2] == kParaSep))
      return 0;
    if (c == kSpecialsLead && s[1] == kBomSecond && s[2] == kBomThird)
      return 0;
    if (c == kSpecialsLead && s[1] == kNoncharSecond &&
        (s[2] == kNoncharFFFE || s[2] == kNoncharFFFF))
      return 0;
    return 3;
  }
  if (c == kOverlong4Lead && s[1] <= kOverlong4Last)
    return 0;
  if (c == kLastLead && s[1] >= kPastMaxSecond)
    return 0;
  return 4;
}

}  // namespace marlix::utf8
