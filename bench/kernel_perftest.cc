// The instructions each scanning kernel of the fast event source
// (src/fast/kernels.h) takes over the lines of documents, in its vector form
// and in its scalar twin:
//
//   kernel_perftest FILE...
//
// For each file and kernel it runs itself under callgrind (valgrind must be
// installed), counting only the kernel's loop over the file, and prints the
// millions of instructions of each form. textSkip sets the one loop every
// build has beside the same loop without its run of CJK characters.
// Workloads: bench/gen_workload.py writes the presets.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fast/kernels.h"
#include "fast/utf8.h"

namespace {

using marlix::LineWindow;
using Line = LineWindow::Line;
namespace kernel = marlix::kernel;

// A whole file and its lines, each line pointing into bytes.
struct Doc {
  std::string bytes;  // the file, then kPad zero bytes
  std::vector<Line> lines;
};

Doc load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  Doc d;
  d.bytes.assign(std::istreambuf_iterator<char>(in), {});
  const std::size_t size = d.bytes.size();
  // The zero padding lets kernels read fixed-size blocks past the end of the last line without
  // leaving the string.
  d.bytes.append(LineWindow::kPad + 64, '\0');
  const char* p = d.bytes.data();
  // Splits on '\n' only. A final line without a line feed still becomes a Line, with its last
  // field false; a file ending in '\n' gets no empty line after it.
  for (std::size_t at = 0; at < size;) {
    const void* nl = std::memchr(p + at, '\n', size - at);
    const std::size_t end =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) : size;
    Line ln{p + at, end - at, 0, nl != nullptr};
    ln.indent = kernel::scalar::leadingSpaces(ln.p, ln.size);
    d.lines.push_back(ln);
    at = end + 1;
  }
  return d;
}

// The child's callgrind counts only inside functions whose names match *measured*, so loading and
// printing are excluded. noinline keeps this function a call of its own.
template <class F>
[[gnu::noinline]] std::size_t measured(const Doc& d, F f) {
  std::size_t sum = 0;
  for (const Line& ln : d.lines)
    sum += f(ln);
  return sum;
}

// The loop without its CJK run: each character past printable ASCII goes
// through sequenceAt.
std::size_t asciiThenSequences(const Line& ln) {
  const auto* s = reinterpret_cast<const unsigned char*>(ln.p);
  std::size_t i = 0;
  while (i < ln.size) {
    while (i < ln.size && s[i] >= 0x20 && s[i] < 0x7F)
      ++i;
    if (i == ln.size)
      break;
    // A length of zero or less stops the walk at that byte, and the returned position shows how
    // far it got.
    const int len = marlix::utf8::sequenceAt(s + i, ln.size - i);
    if (len <= 0)
      break;
    i += static_cast<std::size_t>(len);
  }
  return i;
}

// The vector form of the loop: skipText jumps over the run it accepts, and sequenceAt takes one
// character at a time after it.
std::size_t textSkip(const Line& ln) {
  const auto* s = reinterpret_cast<const unsigned char*>(ln.p);
  std::size_t i = 0;
  while (i < ln.size) {
    i = kernel::skipText(s, i, ln.size);
    if (i == ln.size)
      break;
    const int len = marlix::utf8::sequenceAt(s + i, ln.size - i);
    if (len <= 0)
      break;
    i += static_cast<std::size_t>(len);
  }
  return i;
}

// Searches from the indentation on, so leading spaces are never scanned.
std::size_t firstQuote(const Line& ln) {
  for (std::size_t k = ln.indent; k < ln.size; ++k)
    if (ln.p[k] == '"' || ln.p[k] == '\'')
      return k;
  return ln.size;
}

// Runs the named kernel over every line through NS's forwarders. An unknown name measures nothing
// and gives 0.
template <class NS>
std::size_t run(const std::string& name, const Doc& d) {
  if (name == "printableBits")
    return measured(d, [](const Line& ln) {
      std::size_t bits = 0;
      // One mask per 64-byte step while w is at most ln.size. A 100-byte line reads at offsets 0
      // and 64, so it also reads bytes of the next line or of the padding.
      for (std::size_t w = 0; w < ln.size + 1; w += 64)
        bits += static_cast<std::size_t>(
            __builtin_popcountll(NS::printableBits(ln.p + w)));
      return bits;
    });
  if (name == "leadingSpaces")
    return measured(
        d, [](const Line& ln) { return NS::leadingSpaces(ln.p, ln.size); });
  if (name == "plainLine")
    return measured(d, [](const Line& ln) -> std::size_t {
      // Empty lines and lines whose first non-space byte is '#' are skipped.
      if (ln.indent == ln.size || ln.p[ln.indent] == '#')
        return 0;
      std::size_t stop = 0;
      std::size_t last = 0;
      NS::plainLine(ln, ln.indent, &stop, &last);
      // The result depends on both outputs, so each of them counts toward the printed sum.
      return stop + last;
    });
  if (name == "undecodedQuoted")
    return measured(d, [](const Line& ln) -> std::size_t {
      const std::size_t q = firstQuote(ln);
      if (q == ln.size)
        return 0;
      // The quote byte found picks the template instance for double or single quotes.
      return ln.p[q] == '"' ? NS::template undecodedQuoted<'"'>(ln, q)
                            : NS::template undecodedQuoted<'\''>(ln, q);
    });
  return 0;
}

// Empty unless MARLIX_SSE2 is defined; it is only named under that same macro.
struct Vector {
#ifdef MARLIX_SSE2
  static std::uint64_t printableBits(const char* p) {
    return kernel::sse2::printableBits(p);
  }
  static std::size_t leadingSpaces(const char* p, std::size_t n) {
    return kernel::sse2::leadingSpaces(p, n);
  }
  static kernel::PlainEnd plainLine(const Line& ln, std::size_t x,
                                    std::size_t* stop, std::size_t* last) {
    return kernel::sse2::plainLine(ln, x, stop, last);
  }
  template <char Q>
  static std::size_t undecodedQuoted(const Line& ln, std::size_t x) {
    return kernel::sse2::undecodedQuoted<Q>(ln, x);
  }
#endif
};
struct Scalar {
  static std::uint64_t printableBits(const char* p) {
    return kernel::scalar::printableBits(p);
  }
  static std::size_t leadingSpaces(const char* p, std::size_t n) {
    return kernel::scalar::leadingSpaces(p, n);
  }
  static kernel::PlainEnd plainLine(const Line& ln, std::size_t x,
                                    std::size_t* stop, std::size_t* last) {
    return kernel::scalar::plainLine(ln, x, stop, last);
  }
  template <char Q>
  static std::size_t undecodedQuoted(const Line& ln, std::size_t x) {
    return kernel::scalar::undecodedQuoted<Q>(ln, x);
  }
};

// One kernel in one form over one file, as the child under callgrind.
int runOne(const std::string& name, const std::string& form, const char* path) {
  const Doc d = load(path);
  std::size_t sum = 0;
  // textSkip exists in every build, so its two forms never depend on MARLIX_SSE2.
  if (name == "textSkip") {
    sum = form == "vector" ? measured(d, textSkip)
                           : measured(d, asciiThenSequences);
  } else {
#ifdef MARLIX_SSE2
    sum = form == "vector" ? run<Vector>(name, d) : run<Scalar>(name, d);
#else
    // Without SSE2, the vector and scalar forms both run the scalar kernels.
    sum = run<Scalar>(name, d);
#endif
  }
  // Printing the sum gives the child an output that depends on each kernel result.
  std::printf("%zu\n", sum);
  return 0;
}

// The instructions callgrind counted in `measured` for one child run.
double millions(const char* self, const std::string& name,
                const std::string& form, const char* path) {
  // Collection is off at start and on only inside measured. The shell sends the child's stdout to
  // /dev/null and its stderr, where callgrind reports, into the pipe.
  const std::string cmd =
      "valgrind --tool=callgrind --callgrind-out-file=/dev/null "
      "--collect-atstart=no '--toggle-collect=*measured*' '" +
      std::string(self) + "' --run " + name + " " + form + " '" + path +
      "' 2>&1 >/dev/null";
  FILE* out = popen(cmd.c_str(), "r");
  if (out == nullptr)
    return -1;
  char line[512];
  double n = -1;
  // The last "Collected : " line wins; the count starts 12 bytes in, just after that label.
  // Without such a line the result stays -1.
  while (std::fgets(line, sizeof line, out) != nullptr) {
    const char* c = std::strstr(line, "Collected : ");
    if (c != nullptr)
      n = std::strtod(c + 12, nullptr) / 1e6;
  }
  pclose(out);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode is exactly "--run KERNEL FORM FILE"; main reaches it when millions starts this
  // same program under valgrind.
  if (argc == 5 && std::strcmp(argv[1], "--run") == 0)
    return runOne(argv[2], argv[3], argv[4]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: kernel_perftest FILE...\n");
    return 2;
  }
  const char* kernels[] = {"printableBits", "leadingSpaces", "plainLine",
                           "undecodedQuoted", "textSkip"};
  std::printf("%-16s %-40s %10s %10s\n", "kernel", "file", "vector M",
              "scalar M");
  for (int f = 1; f < argc; ++f) {
    for (const char* k : kernels) {
      // Two child runs per kernel and file. A failed run prints -1.00 in its column.
      const double v = millions(argv[0], k, "vector", argv[f]);
      const double s = millions(argv[0], k, "scalar", argv[f]);
      std::printf("%-16s %-40s %10.2f %10.2f\n", k, argv[f], v, s);
    }
  }
  return 0;
}
