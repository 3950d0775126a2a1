#include "fast/kernels.h"

#include <gtest/gtest.h>

#include <string>

#include "fast/events_for_test.h"

namespace marlix {
namespace {

// Rows that put each kernel's deciding byte at every offset of the sixteen
// it reads at a time, and past the line's end.
const char* const kRows[] = {
    "a: b",
    "key: value # comment",
    "url: http://x:8080/#frag",
    "a:b #c: d",
    "    - name: x",
    "                                   deep",
    "\"say \\\"hi\\\"\" x",
    "'it''s' and 'not'",
    "\"plain quoted text that runs past sixteen bytes\": v",
    "'a long single-quoted key, nothing to decode': v",
    "x #",
    "k:",
    "\xE4\xB8\xAD\xE6\x96\x87: \xE6\x96\x87\xE6\x9C\xAC",
    "tab\there\x7F and \x01",
};

// The row at byte `shift` of a buffer, a line feed after it, then
// LineWindow::kPad bytes of `pad` as the window may hold after a line.
struct Placed {
  std::string buf;
  LineWindow::Line ln;
};

Placed place(const std::string& row, std::size_t shift, char pad) {
  Placed p;
  p.buf.assign(shift, 'z');
  p.buf += row;
  p.buf += '\n';
  p.buf.append(LineWindow::kPad + 64, pad);
  p.ln.p = p.buf.data() + shift;
  p.ln.size = row.size();
  p.ln.newline = true;
  p.ln.indent = kernel::scalar::leadingSpaces(p.ln.p, p.ln.size);
  return p;
}

#ifdef MARLIX_SSE2
// Each vector kernel gives what its scalar twin gives, wherever the line
// sits against the sixteen-byte steps and whatever follows its end.
TEST(Kernels, VectorAndScalarAgree) {
  for (const char* r : kRows) {
    const std::string row = r;
    for (std::size_t shift = 0; shift < 17; ++shift) {
      for (char pad : {'\0', ':', '#', '"', ' '}) {
        for (std::size_t cut = 0; cut <= row.size(); ++cut) {
          const Placed p = place(row.substr(0, cut), shift, pad);
          const LineWindow::Line& ln = p.ln;
          SCOPED_TRACE(row.substr(0, cut) + " shift " + std::to_string(shift));
          EXPECT_EQ(kernel::sse2::printableBits(ln.p),
                    kernel::scalar::printableBits(ln.p));
          EXPECT_EQ(kernel::sse2::leadingSpaces(ln.p, ln.size),
                    kernel::scalar::leadingSpaces(ln.p, ln.size));
          for (std::size_t x = 0; x < ln.size; ++x) {
            if (ln.p[x] != ' ' && ln.p[x] != '#') {
              std::size_t vs = 0, vl = 0, ss = 0, sl = 0;
              EXPECT_EQ(kernel::sse2::plainLine(ln, x, &vs, &vl),
                        kernel::scalar::plainLine(ln, x, &ss, &sl));
              EXPECT_EQ(vs, ss);
              EXPECT_EQ(vl, sl);
            }
            if (ln.p[x] == '"') {
              EXPECT_EQ(kernel::sse2::undecodedQuoted<'"'>(ln, x),
                        kernel::scalar::undecodedQuoted<'"'>(ln, x));
            }
            if (ln.p[x] == '\'') {
              EXPECT_EQ(kernel::sse2::undecodedQuoted<'\''>(ln, x),
                        kernel::scalar::undecodedQuoted<'\''>(ln, x));
            }
          }
        }
      }
    }
  }
}
#endif

// What the kernels decide, in the build's own form: where a plain scalar
// ends, where an undecoded quoted one closes, and which bytes the window
// takes without a second look.
TEST(KERNEL_SUITE(Kernels), DecideWhatTheScannerAsks) {
  struct PlainCase {
    const char* row;
    std::size_t x;
    kernel::PlainEnd end;
    std::size_t stop, last;
  };
  const PlainCase plain[] = {
      {"a: b", 0, kernel::PlainEnd::Colon, 1, 1},
      {"a:b #c: d", 0, kernel::PlainEnd::Comment, 3, 3},
      {"url: http://x:8080/#frag", 5, kernel::PlainEnd::Eol, 24, 24},
      {"value   # note", 0, kernel::PlainEnd::Comment, 5, 5},
      {"k:", 0, kernel::PlainEnd::Colon, 1, 1},
      {"x#y", 0, kernel::PlainEnd::Eol, 3, 3},
      {"trailing   ", 0, kernel::PlainEnd::Eol, 11, 8},
  };
  for (const PlainCase& c : plain) {
    for (std::size_t shift : {0, 7, 15}) {
      const Placed p = place(c.row, shift, ':');
      std::size_t stop = 0, last = 0;
      EXPECT_EQ(kernel::plainLine(p.ln, c.x, &stop, &last), c.end) << c.row;
      EXPECT_EQ(stop, c.stop) << c.row;
      EXPECT_EQ(last, c.last) << c.row;
    }
  }
  struct QuotedCase {
    const char* row;
    std::size_t close;  // 0: needs decoding, or ends past the line
  };
  const QuotedCase quoted[] = {
      {"\"abc\": v", 4}, {"\"a\\\"b\"", 0}, {"'it''s'", 0},
      {"'it' s", 3},     {"\"open", 0},     {"''", 1},
  };
  for (const QuotedCase& c : quoted) {
    for (std::size_t shift : {0, 9, 15}) {
      const Placed p = place(c.row, shift, '"');
      const std::size_t got = c.row[0] == '"'
                                  ? kernel::undecodedQuoted<'"'>(p.ln, 0)
                                  : kernel::undecodedQuoted<'\''>(p.ln, 0);
      EXPECT_EQ(got, c.close) << c.row;
    }
  }
  // Printable ASCII, 0x20 to 0x7E, and nothing else.
  std::string all(64, ' ');
  for (unsigned b = 0; b < 256; b += 64) {
    for (unsigned k = 0; k < 64; ++k)
      all[k] = static_cast<char>(b + k);
    std::uint64_t want = 0;
    for (unsigned k = 0; k < 64; ++k)
      want |= std::uint64_t{b + k >= 0x20 && b + k <= 0x7E} << k;
    EXPECT_EQ(kernel::printableBits(all.data()), want) << b;
  }
}

}  // namespace
}  // namespace marlix
