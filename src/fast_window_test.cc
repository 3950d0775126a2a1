#include "fast_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "trickle_source_for_test.h"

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
    const LineWindow::Got got = window.line(at, &ln);
    if (got == LineWindow::Got::End)
      return seen;
    if (got != LineWindow::Got::Line) {
      seen.push_back({"!", 0, false});
      return seen;
    }
    Seen first{std::string(ln.p, ln.size), ln.indent, ln.newline};
    LineWindow::Line again;
    EXPECT_EQ(window.line(at, &again), LineWindow::Got::Line);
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

TEST(LineWindow, LinesAndIndentationWhateverThePiecesRead) {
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

// A document longer than the window's first buffer, with lines across the
// points where it refills: every line is found whole with its indentation.
TEST(LineWindow, LinesAcrossRefills) {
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

}  // namespace
}  // namespace marlix
