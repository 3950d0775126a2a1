#include "fast/line_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fast/events_for_test.h"
#include "read/trickle_source_for_test.h"

namespace marlix {
namespace {

struct Seen {
  std::string text;
  std::size_t indent;
  bool newline;
  bool operator==(const Seen&) const = default;
};

// Every line of the document as the window hands it out, asking for each
// twice (as a scalar's look ahead does); "!" for an unsupported line.
std::vector<Seen> readAll(std::string_view doc, std::size_t piece) {
  TrickleSource source(doc, piece);
  LineWindow window(source);
  std::vector<Seen> seen;
  std::uint64_t at = 0;
  for (;;) {
    LineWindow::Line ln;
    const LineWindow::Found got = window.line(at, &ln);
    if (got == LineWindow::Found::End)
      return seen;
    if (got != LineWindow::Found::Line) {
      seen.push_back({"!", 0, false});
      return seen;
    }
    Seen first{std::string(ln.p, ln.size), ln.indent, ln.newline};
    LineWindow::Line again;
    EXPECT_EQ(window.line(at, &again), LineWindow::Found::Line);
    EXPECT_EQ(
        (Seen{std::string(again.p, again.size), again.indent, again.newline}),
        first);
    seen.push_back(first);
    at += ln.size + (ln.newline ? 1 : 0);
    window.keepFrom(at);
  }
}

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

TEST(KERNEL_SUITE(LineWindow), LinesAndIndentationWhateverThePiecesRead) {
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87";  // two CJK characters
  const struct {
    std::string doc;
    std::vector<Seen> lines;
  } cases[] = {
      {"", {}},
      {"a: b\n", {{"a: b", 0, true}}},
      {"a: b", {{"a: b", 0, false}}},
      {"\n\n", {{"", 0, true}, {"", 0, true}}},
      // Indentations around the first sixteen bytes of a line.
      {spaces(15) + "x\n" + spaces(16) + "x\n" + spaces(17) + "x\n",
       {{spaces(15) + "x", 15, true},
        {spaces(16) + "x", 16, true},
        {spaces(17) + "x", 17, true}}},
      {spaces(40) + "deep: value with more than sixteen bytes\n",
       {{spaces(40) + "deep: value with more than sixteen bytes", 40, true}}},
      // Lines of spaces only: the indentation is the whole line.
      {spaces(15) + "\n" + spaces(16) + "\n" + spaces(33) + "\n" + spaces(3),
       {{spaces(15), 15, true},
        {spaces(16), 16, true},
        {spaces(33), 33, true},
        {spaces(3), 3, false}}},
      // Line ends at and around sixteen bytes.
      {std::string(15, 'a') + "\n" + std::string(16, 'b') + "\n" +
           std::string(17, 'c') + "\n",
       {{std::string(15, 'a'), 0, true},
        {std::string(16, 'b'), 0, true},
        {std::string(17, 'c'), 0, true}}},
      // Line ends around the 64-byte words of the window's marks, and a
      // line over several of them.
      {std::string(63, 'd') + "\n" + std::string(64, 'e') + "\n" +
           std::string(65, 'f') + "\n" + spaces(70) + std::string(130, 'g') +
           "\n",
       {{std::string(63, 'd'), 0, true},
        {std::string(64, 'e'), 0, true},
        {std::string(65, 'f'), 0, true},
        {spaces(70) + std::string(130, 'g'), 70, true}}},
      // Not ASCII in the first sixteen bytes, after them, and the indentation
      // ended by it.
      {"  k: " + cjk + "\n" + spaces(20) + "v: " + cjk + cjk + "\n" + "  " +
           cjk + "\n",
       {{"  k: " + cjk, 2, true},
        {spaces(20) + "v: " + cjk + cjk, 20, true},
        {"  " + cjk, 2, true}}},
      // Unsupported: a tab, a control, DEL, a stray continuation byte, a
      // sequence cut off by the end; each after a good line.
      {"ok\n  a\tb\n", {{"ok", 0, true}, {"!", 0, false}}},
      {"ok\n" + spaces(20) + "\x01\n", {{"ok", 0, true}, {"!", 0, false}}},
      {"ok\n  \x7F\n", {{"ok", 0, true}, {"!", 0, false}}},
      {"ok\n  \x80\n", {{"ok", 0, true}, {"!", 0, false}}},
      {"ok\n  \xE4\xB8", {{"ok", 0, true}, {"!", 0, false}}},
      {"ok\r\n", {{"!", 0, false}}},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{17},
          std::size_t{1} << 20}) {
      EXPECT_EQ(readAll(c.doc, piece), c.lines)
          << "document \"" << c.doc << "\" read " << piece << " at a time";
    }
  }
}

// Whether a line's bytes are what the window hands out: printable ASCII and
// UTF-8 in its shortest form of U+00A0 to U+10FFFF but for surrogates, LS,
// PS, U+FEFF, U+FFFE and U+FFFF. Written apart from the window's own check.
bool transcribed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size())
      return false;
    char32_t u = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80)
        return false;
      u = (u << 6) | (d & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < least[len] || u > 0x10FFFF || u < 0xA0 ||
        (u >= 0xD800 && u <= 0xDFFF) || u == 0x2028 || u == 0x2029 ||
        u == 0xFEFF || u == 0xFFFE || u == 0xFFFF)
      return false;
    i += len;
  }
  return true;
}

// Every character the window must refuse, and its neighbours it must take,
// placed after each length of ASCII and Chinese text around the sixteen
// bytes the check reads at a time: a line is handed out exactly when its
// bytes are transcribed.
TEST(KERNEL_SUITE(LineWindow), TakesTheTranscribedCharactersOnly) {
  const std::string cjk = "\xE4\xB8\xAD";  // U+4E2D
  const char* const pieces[] = {
      "\xEF\xBC\x8C",  // full-width comma
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBE",
      "\xEF\xBA\xBF",  // U+FEFF, its neighbours
      "\xEF\xBF\xBE",
      "\xEF\xBF\xBF",
      "\xEF\xBF\xBD",  // U+FFFE, U+FFFF, U+FFFD
      "\xE2\x80\xA8",
      "\xE2\x80\xA9",
      "\xE2\x80\xA6",  // LS, PS, ellipsis
      "\xED\xA0\x80",
      "\xED\x9F\xBF",  // a surrogate, U+D7FF
      "\xC2\x85",
      "\xC2\x9F",
      "\xC2\xA0",
      "\xC3\xA9",  // NEL, C1, no-break space
      "\xC0\xAF",
      "\xC1\xBF",  // overlong
      "\xE0\x9F\xBF",
      "\xE0\xA0\x80",
      "\xE1\x80\x80",
      "\xEE\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xE4\xB8",
      "\xE4",
      "\xE4 \xB8",
      "\xE4\xB8 ",
      "\x80",
      "\xBF\xBF",
      "\xE4\xB8\xAD\xAD",
      "\xFF",
      "\x7F",
      "\x01",
      "\t",
      "\r",
  };
  for (const char* piece : pieces) {
    for (std::size_t ascii = 0; ascii <= 17; ++ascii) {
      for (std::size_t before = 0; before <= 6; ++before) {
        std::string text = "  k: " + std::string(ascii, 'a');
        for (std::size_t k = 0; k < before; ++k)
          text += cjk;
        text += piece;
        text += cjk;
        text += cjk;
        text += ".";
        text += cjk;
        const std::string doc = "a: b\n" + text + "\nc: d\n";
        const std::vector<Seen> want =
            transcribed(text)
                ? std::vector<Seen>{{"a: b", 0, true},
                                    {text, 2, true},
                                    {"c: d", 0, true}}
                : std::vector<Seen>{{"a: b", 0, true}, {"!", 0, false}};
        for (const std::size_t step : {std::size_t{5}, std::size_t{1} << 20})
          EXPECT_EQ(readAll(doc, step), want)
              << "line \"" << text << "\" read " << step << " at a time";
      }
    }
  }
  // A Chinese text cut by the end of the document, and whole at its end.
  EXPECT_EQ(readAll("k: " + cjk + cjk + cjk + "\xE4\xB8", 1 << 20),
            (std::vector<Seen>{{"!", 0, false}}));
  EXPECT_EQ(readAll("k: " + cjk + cjk + cjk, 1 << 20),
            (std::vector<Seen>{{"k: " + cjk + cjk + cjk, 0, false}}));
}

// Chinese text cut by the reads at every byte: the lines are whole.
TEST(KERNEL_SUITE(LineWindow), ChineseTextAcrossReads) {
  const std::string cjk = "\xE4\xB8\xAD";
  const std::string full = "\xEF\xBC\x8C";  // full-width comma
  for (std::size_t ascii = 0; ascii <= 17; ++ascii) {
    std::string text = "k: " + std::string(ascii, 'a');
    for (int k = 0; k < 12; ++k)
      text += k % 5 == 4 ? full : cjk;
    std::string doc = text;
    doc += "\n";
    doc += text;
    doc += "\n";
    for (std::size_t step = 1; step <= 40; ++step)
      EXPECT_EQ(readAll(doc, step),
                (std::vector<Seen>{{text, 0, true}, {text, 0, true}}))
          << "line \"" << text << "\" read " << step << " at a time";
  }
}

// A line asked for again after the window read on for a later line (which
// moves the bytes it keeps): its bytes, not those now where it was.
TEST(KERNEL_SUITE(LineWindow), LineAskedAgainAfterAReadOn) {
  const std::string doc = "first\nx: 1\n" + std::string(40, 'a') + "\tb\n";
  TrickleSource source(doc, 30);
  LineWindow window(source);
  LineWindow::Line ln;
  ASSERT_EQ(window.line(0, &ln), LineWindow::Found::Line);
  window.keepFrom(6);
  ASSERT_EQ(window.line(6, &ln), LineWindow::Found::Line);
  EXPECT_EQ(std::string(ln.p, ln.size), "x: 1");
  EXPECT_EQ(window.line(11, &ln), LineWindow::Found::Unsupported);
  ASSERT_EQ(window.line(6, &ln), LineWindow::Found::Line);
  EXPECT_EQ(std::string(ln.p, ln.size), "x: 1");
  EXPECT_TRUE(ln.newline);
}

// A document longer than the window's first buffer, with lines across the
// points where it refills: every line is found whole with its indentation.
TEST(KERNEL_SUITE(LineWindow), LinesAcrossRefills) {
  std::string doc;
  std::vector<Seen> lines;
  for (std::size_t k = 0; doc.size() < (std::size_t{600} << 10); ++k) {
    const std::size_t indent = k % 37;
    std::string text = spaces(indent) + "key" + std::to_string(k) + ": " +
                       std::string(k % 23, 'v');
    doc += text + "\n";
    lines.push_back({text, indent, true});
  }
  for (const std::size_t piece : {std::size_t{4093}, std::size_t{1} << 16})
    EXPECT_EQ(readAll(doc, piece), lines) << "read " << piece << " at a time";
}

// One bound on a line, wherever the window finds its end: within the bytes
// of one read, after more reads, or at the end of the source; and on the
// bytes held from the oldest line in use on, however many lines they are.
TEST(KERNEL_SUITE(LineWindow), OneBoundOnALine) {
  constexpr std::size_t kMax = LineWindow::kMaxLine;
  const std::string atBound(kMax, 'x');
  const std::string past(kMax + 1, 'x');
  for (const std::size_t piece :
       {std::size_t{4093}, std::size_t{1} << 16, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(readAll("a: 1\n" + atBound + "\nb: 2\n", piece),
              (std::vector<Seen>{
                  {"a: 1", 0, true}, {atBound, 0, true}, {"b: 2", 0, true}}));
    EXPECT_EQ(readAll(atBound, piece),
              (std::vector<Seen>{{atBound, 0, false}}));
    for (const std::string& doc :
         {"a: 1\n" + past + "\nb: 2\n", past, past + past,
          "a: 1\n" + past + "\xE4\xB8\xAD\n"}) {
      const std::vector<Seen> seen = readAll(doc, piece);
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), (Seen{"!", 0, false}));
    }
  }
  // Lines kept from the first on: the window declines the line that needs
  // a read once they pass the bound, and holds any number of lines where
  // each is let go.
  const std::size_t second = kMax / 2 + (std::size_t{64} << 10);
  const std::string two =
      std::string(kMax / 2, 'x') + "\n" + std::string(second, 'y') + "\nz\n";
  for (const std::size_t piece : {std::size_t{4093}, std::size_t{1} << 20}) {
    TrickleSource source(two, piece);
    LineWindow window(source);
    LineWindow::Line ln;
    ASSERT_EQ(window.line(0, &ln), LineWindow::Found::Line);
    EXPECT_EQ(window.line(kMax / 2 + 1, &ln), LineWindow::Found::Unsupported);
    TrickleSource again(two, piece);
    LineWindow letGo(again);
    ASSERT_EQ(letGo.line(0, &ln), LineWindow::Found::Line);
    letGo.keepFrom(kMax / 2 + 1);
    ASSERT_EQ(letGo.line(kMax / 2 + 1, &ln), LineWindow::Found::Line);
    EXPECT_EQ(ln.size, second);
  }
  std::string many;
  while (many.size() < 4 * kMax)
    many += "# a comment line\n";
  many += "k: v\n";
  const std::vector<Seen> seen = readAll(many, std::size_t{1} << 16);
  EXPECT_EQ(seen.back(), (Seen{"k: v", 0, true}));
}

}  // namespace
}  // namespace marlix
