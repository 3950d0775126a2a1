#!/usr/bin/env python3
"""Differential run: two marlix binaries over generated and mutated documents.

Each case is a repository with an api/openapi.yaml; both binaries run on it
in write mode (no dict.ts, then a stale one) and in -check mode (against the
module the first binary wrote), and must agree on exit status, standard
output, standard error and the bytes of dict.ts. Documents are the
benchmark generator's (small sizes), mutated by byte edits, line edits and
inserted YAML features; some are re-encoded as UTF-16; some runs fail read(2)
on the document after K bytes (an LD_PRELOAD shim), so read errors meet YAML
errors at every point of the file. Each case runs under one of a few time
zones (TZ), one of them with a 2,000-character abbreviation. A share of the documents keeps to the
block-style YAML that marlix's own event source transcribes (the "subset"
kind: real-shaped documents given dictionary entries of every scalar style,
anchors, merges, explicit keys, trailing spaces and no final line break),
so that a binary with that event source runs it, against one without.

Every case is a function of the seed and its number, so --jobs only makes a
run faster.

With --replay DIR the documents are those under DIR instead (the findings
of earlier runs), each read whole and with read faults near its start, in
its middle and at its end.

usage: run.py --before BIN --after BIN [--count N] [--seed S] [--keep DIR]
              [--jobs J] [--replay DIR]... [--event-diff BIN]
"""

import argparse
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import gen_workload  # noqa: E402

SNIPPETS = [
    "a: 1\na: 2\n", "x-yav-dict: {E1: one}\n", "x-yav-dict:\n  E1: a\n  E1: b\n",
    "b: &b {E7: seven}\n", "c: *b\n", "<<: *b\n", "<<: [*b, {E8: x}]\n",
    "x-yav-dict: {<<: *b, E7: own}\n", "d: &s text\n", "e: [*s, *s]\n",
    "f: !!binary aGVsbG8=\n", "g: !!int abc\n", "h: !!float 1\n", "i: !!str 12\n",
    "%YAML 1.2\n---\n", "%YAML 1.1\n---\n", "---\n", "...\n", "--- |\n  x\n",
    "\t", "\x01", "\x7f", "\xc3", "\xff", "\xef\xbb\xbf", "\xe2\x80\xa8",
    "[", "]", "{", "}", ":", "- ", "? ", "&", "*", "!", "|", ">", "'", '"',
    "k: [[[[[[[[1]]]]]]]]\n", "k: {a: {b: {c: {d: 1}}}}\n",
    "x-yav-dict:\n  '1': 1\n  2: two\n", "x-yav-dict: []\n", "x-yav-dict: ~\n",
    "x-yav-dict: {}\n", "x-yav-dict:\n  E1: [1, 2.5, true, ~, 2024-01-02]\n",
    "? [a]\n: 1\n", "? *b\n: 1\n", "*b : 1\n", "j: *nope\n",
    "m: &m [*m]\n", "n: {x: 1, x: 2, x: 3}\n", "o: \"\\u00e9\\x41\"\n",
    "p: 0x1F\nq: 0777\nr: 1_000\ns: .inf\nt: 08\n", "- 1\n", "just text\n",
    "x-yav-dict: {__proto__: p, E\\n: n}\n", "u: 'it''s'\n",
    # Merges of mappings whose keys are not all text, into the dictionary
    # and into other mappings; tagged keys; keys of one instant; NaN keys.
    "g2: &g2 {10001: num, ~: n, true: t}\n", "g3: &g3 {2024-01-02: d, 1.5: f}\n",
    "x-yav-dict: {<<: *g2, E1: a}\n", "x-yav-dict: {E1: a, <<: [*b, *g3]}\n",
    "x-yav-dict:\n  E1: {<<: *g2, a: b}\n", "v: {<<: [*g2, *g3], k: x}\n",
    "x-yav-dict: {<<: {<<: *g2, E3: c}, E1: a}\n",
    "g4: &g4 {!!binary aGk=: x, !!binary aG8=: y, !foo k: z, !!str 7: s}\n",
    "x-yav-dict: {<<: *g4, E1: a}\n", "x-yav-dict:\n  E1: {<<: *g4}\n",
    "x-yav-dict: {!!str 5: a, !foo k: b}\n",
    "x-yav-dict:\n  E1: {2024-01-02: a, 2024-01-02T00:00:00+00:00: b, "
    "2024-01-02T08:00:00+08:00: c, 2024-01-01T16:00:00-08:00: d}\n",
    "x-yav-dict:\n  E2: {2024-01-02T08:00:00+08:00: c, 2024-01-02T00:00:00+00:00: b, "
    "2024-01-02: a}\n",
    "x-yav-dict:\n  E3: {.nan: a, .NaN: b, .NAN: c}\n",
    "x-yav-dict:\n  E4: {.NAN: c, .nan: b, .NaN: a}\n",
    "tt: &tt 2024-01-02T03:04:05+08:00\n", "x-yav-dict: {E9: [*tt, *tt, *tt]}\n",
    "ta: &ta [*tt, *tt, *tt, *tt, *tt, *tt, *tt, *tt, *tt, *tt]\n"
    "tb: &tb [*ta, *ta, *ta, *ta, *ta, *ta, *ta, *ta, *ta, *ta]\n"
    "tc: &tc [*tb, *tb, *tb, *tb, *tb, *tb, *tb, *tb, *tb, *tb]\n"
    "x-yav-dict: {E8: [*tc, *tc, *tc]}\n",
]


# A document of aliased date-times whose module grows with the zone name:
# 100,000 of them, with a zone abbreviation of 2,000 characters, render to
# 200 MB. Rare, as each run of it is slow.
TIME_BOMB = (
    "tt: &tt 2024-01-02T03:04:05+08:00\n"
    + "".join("t%d: &t%d [%s]\n" % (i, i, ", ".join(["*t%d" % (i - 1) if i else "*tt"] * 10))
              for i in range(5))
    + "x-yav-dict: {E1: *t4}\n")

# Zones for TZ: none (UTC), one with summer time, and one whose
# abbreviation is 2,000 characters long.
ZONES = [None, None, "Asia/Shanghai", "America/New_York", "<" + "A" * 2000 + ">-08"]


CODES = ["E1", "000", "10001", "__proto__", "a'b", "\u00e9", "\u4e8c", "z" * 40,
         "", "E\\n", " sp"]
VALUES = ["plain text", "'quoted'", '"esc \\t \\u2028 \\x01"', "12", "-0", "0x1F",
          "1.50", "1e400", ".nan", "-.inf", "true", "~", "2024-01-02",
          "2001-12-14t21:59:43.10-05:00", "[1, [2, {a: b}]]", "{b: 1, a: [x]}",
          "!!binary aGVsbG8=", "!!binary /w==", "|\n    two\n    lines",
          "&an 5", "*an", "\"\\\\\"", "'\u2029'", "{2: x, 1: y, ~: n}",
          "2024-01-02T03:04:05+08:00", "{2024-01-02: a, 2024-01-02T00:00:00+00:00: b}",
          "{2024-01-02T00:00:00+00:00: b, 2024-01-02: a}",
          "{<<: {1: x, ~: y}, a: b}"]


def base_document(rng, path):
    size = rng.choice([1500, 4000, 9000, 30000, 60000])
    codes = rng.choice([1, 3, 20, 200])
    write = rng.choice([gen_workload.write_document,
                        gen_workload.write_real_document])
    write(path, size, codes, rng.randrange(1 << 30))
    with open(path, "rb") as f:
        return f.read()


def small_document(rng):
    parts = [rng.choice(SNIPPETS) for _ in range(rng.randrange(1, 8))]
    if rng.random() < 0.7:
        parts.insert(rng.randrange(len(parts) + 1),
                     "x-yav-dict:\n  E1: one\n  E2: 二\n")
    return "".join(parts).encode("utf-8", "surrogateescape")


def mutate(rng, doc):
    doc = bytearray(doc)
    for _ in range(1 if rng.random() < 0.6 else rng.randrange(2, 4)):
        op = rng.randrange(9)
        pos = rng.randrange(len(doc) + 1)
        if op == 0 and doc:  # flip a byte
            doc[min(pos, len(doc) - 1)] = rng.randrange(256)
        elif op == 1:  # insert a YAML feature at a line start
            line = doc.rfind(b"\n", 0, pos) + 1
            ind = b" " * rng.choice([0, 0, 2, 4])
            doc[line:line] = ind + rng.choice(SNIPPETS).encode("latin-1")
        elif op == 2:  # delete a line
            a = doc.rfind(b"\n", 0, pos) + 1
            b = doc.find(b"\n", pos)
            del doc[a:(b + 1 if b >= 0 else len(doc))]
        elif op == 3:  # duplicate a line
            a = doc.rfind(b"\n", 0, pos) + 1
            b = doc.find(b"\n", pos)
            line = bytes(doc[a:(b + 1 if b >= 0 else len(doc))])
            doc[a:a] = line
        elif op == 4:  # truncate
            del doc[pos:]
        elif op >= 6:  # a new dictionary entry of some kind
            at = doc.find(b"x-yav-dict:\n")
            if at >= 0:
                nl = doc.find(b"\n", at)
                entry = "  '%s': %s\n" % (rng.choice(CODES), rng.choice(VALUES))
                doc[nl + 1:nl + 1] = entry.encode("utf-8")
        else:  # duplicate a key line somewhere in the dictionary
            at = doc.find(b"x-yav-dict:")
            if at >= 0:
                nl = doc.find(b"\n", at)
                nxt = doc.find(b"\n", nl + 1)
                if nl >= 0 and nxt >= 0:
                    doc[nxt + 1:nxt + 1] = doc[nl + 1:nxt + 1]
    return bytes(doc)


# Dictionary entries inside the block-style subset: every scalar style, with
# escapes, folds, chomping and more-indented lines.
SUBSET_VALUES = [
    "纯文本", "plain text  ", "text # and a comment", "'单引号''s'",
    '"双引号 \\"q\\" \\\\ \\t \\u00e9 \\U0001F600 \\/"',
    '"folded\n    over lines\n\n    with an empty one"',
    '"escaped \\\n    line break\\ \n    end"',
    "'single\n    folded  \n\n    text'",
    "a plain\n    scalar over\n    three lines",
    "|\n    literal\n      more indented\n\n    last",
    "|-\n    strip\n    chomped\n\n", "|+\n    keep\n\n",
    ">\n    folded\n    text\n\n      more\n    back",
    ">-\n    folded strip\n", "|2\n     two indicator\n    ",
    "[]", "{}", "[a, b]", "{k: v}", "&sa 锚点", "*sa", "12", "1.5", "true", "~",
    "", "2024-01-02", "0x1F", "\"\\u4e8c\"",
]
# A plain number as a code (rare here) leaves no dictionary to write.
SUBSET_CODES = ["'E%d'", '"E%d"', "E%d", "'%d'", '"%d"', "E_%d", "'E%d'",
                "E%d", "? 'E%d'\n  :", "%d"]
SUBSET_CODE_WEIGHTS = [4, 4, 4, 4, 2, 2, 1, 1, 2, 1]


def subset_document(rng, base):
    """A real-shaped document with edits that keep it in the block subset."""
    doc = base.decode("utf-8")
    at = doc.find("x-yav-dict:\n")
    entries = []
    for _ in range(rng.randrange(1, 12)):
        code = rng.choices(SUBSET_CODES, SUBSET_CODE_WEIGHTS)[0] % \
            rng.randrange(10000, 10400)
        value = rng.choice(SUBSET_VALUES)
        sep = "" if code.endswith(":") else ":"
        line = "  %s%s %s" % (code, sep, value) if value else "  %s%s" % (code, sep)
        entries.append(line.rstrip("\n") + "\n")
    if rng.random() < 0.3:
        entries.insert(0, "  <<: *xb\n" if rng.random() < 0.5
                       else "  <<: [*xb, *xc]\n")
    if rng.random() < 0.2:  # a long code, near the 1024-byte limit of a key
        entries.append("  '%s': 长\n" % ("码" * rng.randrange(300, 345)))
    if rng.random() < 0.3:
        entries = [e.replace("\n", "   \n", 1) for e in entries]
    if at < 0:
        doc += "x-yav-dict:\n"
        at = doc.find("x-yav-dict:\n")
    nl = at + len("x-yav-dict:\n")
    doc = doc[:nl] + "".join(entries) + doc[nl:]
    head = "x-base: &xb\n  E90: 九十\n  E91: '九十一'\nx-more: &xc {E92: x}\n" \
           "x-alias: &sa 共享\n# a comment\n\n"
    doc = head + doc
    if rng.random() < 0.3:
        doc = doc.rstrip("\n")
    return doc.encode("utf-8")


def utf16(rng, doc):
    text = doc.decode("utf-8", "replace")
    be = rng.random() < 0.5
    out = (b"\xfe\xff" + text.encode("utf-16-be")) if be else \
          (b"\xff\xfe" + text.encode("utf-16-le"))
    if rng.random() < 0.2:
        out = out[:-1]  # an odd byte at the end
    return out


def run(binary, repo, args, env):
    p = subprocess.run([binary] + args, cwd=repo, env=env,
                       capture_output=True, timeout=60)
    mod = os.path.join(repo, "web", "src", "api", "dict.ts")
    try:
        with open(mod, "rb") as f:
            module = f.read()
    except FileNotFoundError:
        module = None
    return (p.returncode, p.stdout, p.stderr, module)


def one_case(args, repo, doc, fail_at, stale, tz):
    mod = os.path.join(repo, "web", "src", "api", "dict.ts")
    with open(os.path.join(repo, "api", "openapi.yaml"), "wb") as f:
        f.write(doc)
    env = dict(os.environ)
    env.pop("TZ", None)
    if tz is not None:
        env["TZ"] = tz
    if fail_at is not None:
        env["LD_PRELOAD"] = args.shim
        env["MARLIX_READ_FAIL_AT"] = str(fail_at)
    # Write mode from scratch (or over a stale module) for each binary, then
    # -check of each against the module the first one wrote.
    got = [[], []]
    for side, binary in enumerate((args.before, args.after)):
        if os.path.exists(mod):
            os.remove(mod)
        if stale:
            with open(mod, "wb") as f:
                f.write(b"// stale\n")
        got[side].append(run(binary, repo, [], env))
    reference = got[0][0][3] if got[0][0][3] is not None else b"x\n"
    for side, binary in enumerate((args.before, args.after)):
        with open(mod, "wb") as f:
            f.write(reference)
        got[side].append(run(binary, repo, ["-check"], env))
    return got[0] == got[1], got


def replay_cases(dirs):
    """Each document under the directories, read whole (also after a line
    with a dictionary) and with reads failing at its first bytes, its middle
    and its last bytes."""
    cases = []
    for d in dirs:
        for base, _, names in sorted(os.walk(d)):
            for name in sorted(names):
                if not name.endswith((".yaml", ".yml")):
                    continue
                with open(os.path.join(base, name), "rb") as f:
                    doc = f.read()
                n = len(doc)
                faults = sorted({0, 1, n // 2, max(0, n - 2), max(0, n - 1), n})
                kind = "replay " + os.path.relpath(os.path.join(base, name), d)
                cases.append((kind, doc, None, False, None))
                # With a dictionary on its first line, so that a mapping at
                # column 0 gets as far as a module.
                cases.append((kind, b"x-yav-dict: {E1: one}\n" + doc, None, True,
                              None))
                for k, at in enumerate(faults):
                    cases.append((kind + "+readfault", doc, at, k % 2 == 1, None))
    return cases


def make_case(args, bases, i):
    """The document of case i, its kind and read fault, whether dict.ts
    starts stale, and the time zone it runs under."""
    if args.replays:
        return args.replays[i]
    rng = random.Random("%d-%d" % (args.seed, i))
    r = rng.random()
    if r < 0.1:
        kind, doc = "generated", rng.choice(bases)
    elif r < 0.4:
        kind, doc = "subset", subset_document(rng, rng.choice(bases))
    elif r < 0.7:
        kind, doc = "mutated", mutate(rng, rng.choice(bases))
    elif r < 0.88:
        kind, doc = "snippets", small_document(rng)
        if rng.random() < 0.5:
            doc = mutate(rng, doc)
    else:
        kind = "utf16"
        src = rng.choice(bases) if rng.random() < 0.3 else small_document(rng)
        doc = utf16(rng, mutate(rng, src) if rng.random() < 0.5 else src)
    fail_at = None
    if rng.random() < 0.2:
        kind += "+readfault"
        fail_at = rng.choice([0, 1, rng.randrange(len(doc) + 1),
                              max(0, len(doc) - 1), 65536, 16384])
    stale = rng.random() < 0.5
    tz = rng.choice(ZONES)
    if rng.random() < 0.002:
        kind, doc, tz = "timebomb", TIME_BOMB.encode(), ZONES[-1]
    return kind, doc, fail_at, stale, tz


def make_repo(work, name):
    repo = os.path.join(work, name)
    os.makedirs(os.path.join(repo, "api"))
    os.makedirs(os.path.join(repo, "web", "src", "api"))
    open(os.path.join(repo, "go.mod"), "w").close()
    return repo


# What every case of this process needs: set once per worker process.
_WORKER = {}


def start_worker(args, bases, work):
    _WORKER.update(args=args, bases=bases,
                   repo=make_repo(work, "repo%d" % os.getpid()))


def run_slice(numbers):
    args, bases, repo = _WORKER["args"], _WORKER["bases"], _WORKER["repo"]
    results = []
    for i in numbers:
        kind, doc, fail_at, stale, tz = make_case(args, bases, i)
        same, got = one_case(args, repo, doc, fail_at, stale, tz)
        results.append((i, kind, None if same else doc, fail_at, tz,
                        got[0][0][0], same, None if same else got))
    return results


def count_fast(args, bases, work):
    """Prints how many of the documents the fast event source transcribes
    whole (the rest it declines), as event_diff counts them."""
    docs = os.path.join(work, "docs")
    os.makedirs(docs)
    for i in range(args.count):
        with open(os.path.join(docs, "case%d.yaml" % i), "wb") as f:
            f.write(make_case(args, bases, i)[1])
    p = subprocess.run([args.event_diff, "--as-is", "--jobs", str(args.jobs), docs],
                       capture_output=True, text=True)
    line = [ln for ln in p.stdout.splitlines() if ln.startswith("files")]
    print("events of the documents:", " ".join(line[0].split()[1:]) if line
          else p.stdout + p.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="directory for the documents that differ")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--event-diff", metavar="BIN",
                    help="tests/fastpath's event_diff program: counts the "
                         "documents the fast event source gives whole")
    ap.add_argument("--replay", action="append", default=[], metavar="DIR",
                    help="the documents under DIR instead of generated ones, "
                         "each also with read faults")
    args = ap.parse_args()
    args.replays = replay_cases(args.replay)
    if args.replays:
        args.count = len(args.replays)
    args.before = os.path.abspath(args.before)
    args.after = os.path.abspath(args.after)
    work = tempfile.mkdtemp(prefix="marlix-diff-")
    try:
        args.shim = os.path.join(work, "read_fault.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", args.shim,
                        os.path.join(HERE, "read_fault.c"), "-ldl"], check=True)
        rng = random.Random(args.seed)
        bases = [] if args.replays else [
            base_document(rng, os.path.join(work, "base.yaml")) for _ in range(40)]
        slices = [range(k, min(args.count, k + 20))
                  for k in range(0, args.count, 20)]
        if args.jobs > 1:
            pool = multiprocessing.Pool(args.jobs, start_worker,
                                        (args, bases, work))
            done = pool.imap(run_slice, slices)
        else:
            pool = None
            start_worker(args, bases, work)
            done = map(run_slice, slices)
        kinds = {}
        outcomes = {"ok": 0, "failed": 0}
        differ = 0
        for results in done:
            for i, kind, doc, fail_at, tz, status, same, got in results:
                group = kind
                if kind.startswith("replay "):  # one group, not one per file
                    group = "replay" + ("+readfault" if fail_at is not None else "")
                kinds[group] = kinds.get(group, 0) + 1
                outcomes["ok" if status == 0 else "failed"] += 1
                if same:
                    continue
                differ += 1
                print("DIFFER case %d (%s, fail_at=%s, TZ=%s):" %
                      (i, kind, fail_at, (tz or "")[:20]))
                for mode in (0, 1):
                    if got[0][mode] != got[1][mode]:
                        print("  before:", got[0][mode][:3])
                        print("  after: ", got[1][mode][:3])
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    with open(os.path.join(args.keep, "case%d.yaml" % i), "wb") as f:
                        f.write(doc)
        print("kinds:", ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
        print("write-mode outcomes of the before binary: %d ok, %d failed" %
              (outcomes["ok"], outcomes["failed"]))
        print("%d documents, %d runs each side: %d agree, %d differ" %
              (args.count, 2 * args.count, args.count - differ, differ))
        if pool is not None:
            pool.close()
            pool.join()
        if args.event_diff:
            count_fast(args, bases, work)
        return 1 if differ else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
