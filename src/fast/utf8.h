#pragma once

// The UTF-8 that the line window lets through: the characters the fast event
// source transcribes.

#include <cstddef>

namespace marlix::utf8 {

inline bool cont(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of a transcribed character at s
// (n bytes available, n >= 1), 0 for one that is not, -1 when it may be
// cut off by the end of the bytes.
inline int sequenceAt(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  if (c < 0xC2 || c > 0xF4)
    return 0;  // controls, DEL, stray continuations, overlong starts
  const int len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (n < static_cast<std::size_t>(len)) {
    for (std::size_t k = 1; k < n; ++k)
      if (!cont(s[k]))
        return 0;
    return -1;
  }
  for (int k = 1; k < len; ++k)
    if (!cont(s[k]))
      return 0;
  if (len == 2)
    return c == 0xC2 && s[1] < 0xA0 ? 0 : 2;  // C1 controls, NEL
  if (len == 3) {
    if (c >= 0xE3 && c <= 0xEC)
      return 3;  // most of CJK: nothing to rule out
    if (c == 0xE0 && s[1] < 0xA0)
      return 0;  // overlong
    if (c == 0xED && s[1] >= 0xA0)
      return 0;  // surrogates
    if (c == 0xE2 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9))
      return 0;  // LS, PS
    if (c == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
      return 0;  // U+FEFF
    if (c == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF))
      return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c == 0xF0 && s[1] < 0x90)
    return 0;  // overlong
  if (c == 0xF4 && s[1] >= 0x90)
    return 0;  // past U+10FFFF
  return 4;
}

}  // namespace marlix::utf8
