// The differential run of FastEvents against libyaml: every document's
// events from both, fed by a StringSource. The fast source must give
// libyaml's whole stream or decline; anything else is a difference, printed
// and written to the findings directory. Where it gives the whole stream
// or declines, the whole decode with the fast path first must also give the
// module, or the failure, of libyaml's decode.
//
// usage: event_diff [--seed S] [--generated N] [--mutants N] [--corpus DIR]
//                   [--file-mutants N] [--jobs J] [--findings DIR] [--minimize]
//                   [--as-is] [PATH ...]
//   PATH        a document, or a directory searched for *.yaml and *.yml;
//               each is compared whole and without its final line break,
//               and N mutants of each with --file-mutants (only whole with
//               --as-is)
//   --generated documents made around the fast path's subset (and some of
//               them mutated)
//   --mutants   mutants of excerpts of the documents in the --corpus
//               directories
// Prints the counts; exits 1 when any document differs, 2 on a usage error.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decode_compare.h"
#include "doc_gen.h"
#include "event_compare.h"
#include "fast/events.h"

namespace fs = std::filesystem;
using namespace marlix;
using namespace marlix::fastproof;

namespace {

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t generated = 0;
  std::uint64_t mutants = 0;
  std::uint64_t fileMutants = 0;
  std::vector<std::string> corpus;
  std::vector<std::string> paths;
  unsigned jobs = 1;
  std::string findings;
  bool minimize = false;
  bool asIs = false;  // files only as given, not also without their last break
};

struct Named {
  std::string name;
  std::string bytes;
};

bool readAll(const fs::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    return false;
  out->assign(std::istreambuf_iterator<char>(in),
              std::istreambuf_iterator<char>());
  return !in.bad();
}

bool isDocument(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".yaml" || ext == ".yml";
}

// Files under `root` (itself if a file), sorted so runs are repeatable.
bool collect(const std::string& root, bool any, std::vector<Named>* out) {
  std::error_code ec;
  std::vector<fs::path> files;
  if (fs::is_directory(root, ec)) {
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && (any || isDocument(it->path())))
        files.push_back(it->path());
    }
  } else if (fs::is_regular_file(root, ec)) {
    files.push_back(root);
  } else {
    std::fprintf(stderr, "event_diff: no such file or directory: %s\n",
                 root.c_str());
    return false;
  }
  if (ec) {
    std::fprintf(stderr, "event_diff: %s: %s\n", root.c_str(),
                 ec.message().c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    Named n{f.string(), {}};
    if (!readAll(f, &n.bytes)) {
      std::fprintf(stderr, "event_diff: cannot read %s\n", f.c_str());
      return false;
    }
    out->push_back(std::move(n));
  }
  return true;
}

// The document through a StringSource and, with `most` > 0, in pieces of up
// to `most` bytes too (see PieceSource); for some seeds also from a source
// that fails.
Comparison check(const Reference& ref, std::string_view doc, std::size_t most,
                 std::uint64_t seed) {
  StringSource source(doc);
  Comparison cmp = compareWith(ref, doc, source);
  if (cmp.verdict == Verdict::Difference)
    return cmp;
  // An eighth also with reads that fail somewhere before the end.
  if (seed % 8 == 3 && !doc.empty()) {
    Comparison failing = compareFailing(ref, doc, (seed >> 8) % doc.size());
    if (failing.verdict == Verdict::Difference)
      return failing;
  }
  if (most == 0)
    return cmp;
  PieceSource pieces(doc, most, seed);
  Comparison inPieces = compareWith(ref, doc, pieces);
  if (inPieces.verdict != Verdict::Difference)
    return cmp;
  inPieces.detail = "read in pieces of at most " + std::to_string(most) +
                    " bytes: " + inPieces.detail;
  return inPieces;
}

Comparison check(std::string_view doc, std::size_t most, std::uint64_t seed) {
  return check(libyamlEvents(doc), doc, most, seed);
}

// Removes lines, then bytes, while the document still differs.
std::string minimize(std::string doc, std::size_t most, std::uint64_t seed) {
  auto differs = [most, seed](std::string_view d) {
    return check(d, most, seed).verdict == Verdict::Difference ||
           !compareDecodes(d).empty();
  };
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < doc.size();) {
    std::size_t nl = doc.find('\n', at);
    nl = nl == std::string::npos ? doc.size() : nl + 1;
    lines.push_back(doc.substr(at, nl - at));
    at = nl;
  }
  auto join = [](const std::vector<std::string>& ls) {
    std::string s;
    for (const std::string& l : ls)
      s += l;
    return s;
  };
  for (std::size_t chunk = std::max<std::size_t>(1, lines.size() / 2);
       chunk >= 1; chunk /= 2) {
    for (std::size_t i = 0; i < lines.size();) {
      std::vector<std::string> fewer = lines;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i),
                  fewer.begin() + static_cast<std::ptrdiff_t>(
                                      std::min(lines.size(), i + chunk)));
      if (differs(join(fewer)))
        lines = std::move(fewer);
      else
        i += chunk;
    }
    if (chunk == 1)
      break;
  }
  doc = join(lines);
  for (std::size_t chunk = 8; chunk >= 1; chunk /= 2) {
    for (std::size_t i = 0; i < doc.size();) {
      std::string fewer = doc;
      fewer.erase(i, chunk);
      if (differs(fewer))
        doc = std::move(fewer);
      else
        i += chunk;
    }
    if (chunk == 1)
      break;
  }
  return doc;
}

struct Tally {
  std::uint64_t documents = 0;
  std::uint64_t identical = 0;
  std::uint64_t declined = 0;
  std::uint64_t differences = 0;
  std::uint64_t libyamlFailed = 0;
  std::uint64_t fastEvents =
      0;  // events the fast source gave before it stopped
  void add(const Tally& t) {
    documents += t.documents;
    identical += t.identical;
    declined += t.declined;
    differences += t.differences;
    libyamlFailed += t.libyamlFailed;
    fastEvents += t.fastEvents;
  }
};

class Run {
 public:
  explicit Run(const Options& opt) : opt_(opt) {}

  // One document; reports and keeps a difference.
  void one(const std::string& kind, const std::string& name,
           const std::string& doc, Tally* t) {
    const Reference ref = libyamlEvents(doc);
    // A quarter of the documents also in pieces that end anywhere, for the
    // fast source's window; the sizes follow from the document alone.
    const std::uint64_t mix = documentSeed(doc.size(), name.size());
    std::size_t most = 0;
    if (mix % 4 == 0)
      most = mix % 3 == 0 ? 7 : mix % 3 == 1 ? 300 : 70000;
    Comparison cmp = check(ref, doc, most, mix);
    // The whole decode too, where the fast source gave the whole stream (a
    // decode then keeps its events) and where it declined (libyaml then
    // drops the events composed already and goes on after them).
    if (cmp.verdict != Verdict::Difference) {
      std::string decodes = compareDecodes(doc);
      if (!decodes.empty()) {
        cmp.verdict = Verdict::Difference;
        cmp.detail = std::move(decodes);
      }
    }
    ++t->documents;
    t->fastEvents += cmp.fastEvents;
    if (!ref.ok)
      ++t->libyamlFailed;
    switch (cmp.verdict) {
      case Verdict::Identical:
        ++t->identical;
        return;
      case Verdict::Declined:
        ++t->declined;
        return;
      case Verdict::Difference:
        ++t->differences;
        break;
    }
    std::string report = "DIFFERENCE " + kind + " " + name + ": " + cmp.detail;
    if (!ref.ok)
      report += " (libyaml: " + ref.error + ")";
    std::string small;
    if (opt_.minimize) {
      small = minimize(doc, most, mix);
      report += "\n  minimized to " + std::to_string(small.size()) +
                " bytes: " + check(small, most, mix).detail +
                compareDecodes(small);
    }
    std::lock_guard<std::mutex> lock(mu_);
    std::printf("%s\n", report.c_str());
    std::fflush(stdout);
    if (opt_.findings.empty())
      return;
    std::string base = kind + "-" + fs::path(name).filename().string();
    for (char& c : base)
      if (c == '/' || c == ' ')
        c = '_';
    const fs::path dir(opt_.findings);
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream(dir / (base + ".yaml"), std::ios::binary) << doc;
    std::ofstream(dir / (base + ".txt"), std::ios::binary) << report << '\n';
    if (opt_.minimize)
      std::ofstream(dir / (base + ".min.yaml"), std::ios::binary) << small;
  }

  // Runs `count` documents made by `make(index, &kind)` on the jobs.
  template <class Make>
  Tally parallel(std::uint64_t count, const Make& make) {
    std::atomic<std::uint64_t> next{0};
    std::vector<Tally> tallies(opt_.jobs);
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < opt_.jobs; ++j) {
      threads.emplace_back([&, j] {
        for (;;) {
          const std::uint64_t i = next.fetch_add(1);
          if (i >= count)
            return;
          std::string kind;
          const std::string doc = make(i, &kind);
          one(kind, std::to_string(opt_.seed) + "-" + std::to_string(i), doc,
              &tallies[j]);
        }
      });
    }
    for (std::thread& th : threads)
      th.join();
    Tally total;
    for (const Tally& t : tallies)
      total.add(t);
    return total;
  }

 private:
  const Options& opt_;
  std::mutex mu_;
};

void print(const char* what, const Tally& t) {
  std::printf(
      "%-12s %9llu documents: %9llu identical, %9llu declined, %llu differences"
      " (libyaml fails on %llu; %llu fast events)\n",
      what, static_cast<unsigned long long>(t.documents),
      static_cast<unsigned long long>(t.identical),
      static_cast<unsigned long long>(t.declined),
      static_cast<unsigned long long>(t.differences),
      static_cast<unsigned long long>(t.libyamlFailed),
      static_cast<unsigned long long>(t.fastEvents));
}

bool number(const char* s, std::uint64_t* out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (end == s || *end != '\0')
    return false;
  *out = v;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: event_diff [--seed S] [--generated N] [--mutants N] "
               "[--corpus DIR] [--file-mutants N] [--jobs J] [--findings DIR] "
               "[--minimize] [--as-is] [PATH ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    std::uint64_t n = 0;
    if (a == "--seed" && hasValue && number(argv[i + 1], &n)) {
      opt.seed = n;
      ++i;
    } else if (a == "--generated" && hasValue && number(argv[i + 1], &n)) {
      opt.generated = n;
      ++i;
    } else if (a == "--file-mutants" && hasValue && number(argv[i + 1], &n)) {
      opt.fileMutants = n;
      ++i;
    } else if (a == "--mutants" && hasValue && number(argv[i + 1], &n)) {
      opt.mutants = n;
      ++i;
    } else if (a == "--jobs" && hasValue && number(argv[i + 1], &n) && n >= 1 &&
               n <= 64) {
      opt.jobs = static_cast<unsigned>(n);
      ++i;
    } else if (a == "--corpus" && hasValue) {
      opt.corpus.emplace_back(argv[++i]);
    } else if (a == "--findings" && hasValue) {
      opt.findings = argv[++i];
    } else if (a == "--minimize") {
      opt.minimize = true;
    } else if (a == "--as-is") {
      opt.asIs = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      opt.paths.push_back(a);
    }
  }
  std::vector<Named> files;
  for (const std::string& p : opt.paths)
    if (!collect(p, false, &files))
      return 2;
  std::vector<Named> corpus;
  for (const std::string& p : opt.corpus)
    if (!collect(p, false, &corpus))
      return 2;
  if (opt.mutants > 0 && corpus.empty()) {
    std::fprintf(stderr,
                 "event_diff: --mutants needs a --corpus with documents\n");
    return 2;
  }
  std::printf(
      "fast path %s in this build; seed %llu\n",
      fastEventsAvailable() ? "available" : "NOT available (compared anyway)",
      static_cast<unsigned long long>(opt.seed));

  Run run(opt);
  Tally all;
  if (!files.empty()) {
    Tally t;
    for (const Named& f : files) {
      run.one("file", f.name, f.bytes, &t);
      if (!opt.asIs && !f.bytes.empty() && f.bytes.back() == '\n')
        run.one("file-noeol", f.name,
                std::string(f.bytes.data(), f.bytes.size() - 1), &t);
    }
    print("files", t);
    all.add(t);
  }
  if (opt.fileMutants > 0 && !files.empty()) {
    const std::uint64_t count = opt.fileMutants * files.size();
    const Tally t =
        run.parallel(count, [&](std::uint64_t i, std::string* kind) {
          Rng rng(documentSeed(opt.seed ^ 0x66696c6573ULL, i));
          *kind = "file-mutant";
          return mutateDocument(rng, files[i % files.size()].bytes);
        });
    print("file mutants", t);
    all.add(t);
  }
  if (opt.generated > 0) {
    const Tally t =
        run.parallel(opt.generated, [&](std::uint64_t i, std::string* kind) {
          Rng rng(documentSeed(opt.seed, i));
          std::string doc = generateDocument(rng);
          *kind = "generated";
          if (rng.chance(25)) {
            doc = mutateDocument(rng, std::move(doc));
            *kind = "generated-mutant";
          }
          return doc;
        });
    print("generated", t);
    all.add(t);
  }
  if (opt.mutants > 0) {
    const Tally t =
        run.parallel(opt.mutants, [&](std::uint64_t i, std::string* kind) {
          Rng rng(documentSeed(opt.seed ^ 0x6d7574616e7473ULL, i));
          const Named& base = corpus[rng.below(corpus.size())];
          std::string doc = excerpt(rng, base.bytes);
          *kind = "excerpt";
          if (rng.chance(85)) {
            doc = mutateDocument(rng, std::move(doc));
            *kind = "mutant";
          }
          return doc;
        });
    print("mutants", t);
    all.add(t);
  }
  print("all", all);
  return all.differences == 0 ? 0 : 1;
}
