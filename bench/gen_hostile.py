#!/usr/bin/env python3
"""Writes benchmark repositories whose document is one long construct.

Each shape at each size (1, 10 and 50 MB) becomes OUT/<shape>-<size>/ with
  repo/go.mod
  repo/api/openapi.yaml   a short head, then the shape, about SIZE bytes
  repo/web/src/api/       the module directory
  stamp                   what produced the files, so reruns can skip them

The shapes are the ones that cost a line-at-a-time reader the most:
  flowmap    a one-line flow mapping of many pairs, outside the dictionary
  flowdict   the dictionary as one flow mapping of many codes on one line
  flowlist   a one-line flow sequence of many texts as the value of one key
  dquoted    one double-quoted text on one line
  literal    one literal block scalar of many lines
  nul        a valid head, then NUL bytes to the size
  flowseq    a one-line flow sequence of one-character items
  comments   comment lines after the first key
Every document but nul has a dictionary the run accepts, so the run
transcribes the whole document (or declines and gives it to libyaml).

usage: gen_hostile.py [--out DIR] [NAME ...]   (NAME: shape-size, e.g.
flowmap-10m, or a shape for its three sizes; default: all)
"""

import argparse
import hashlib
import os
import sys

SIZES = {"1m": 1_000_000, "10m": 10_000_000, "50m": 50_000_000}
SHAPES = ["flowmap", "flowdict", "flowlist", "dquoted", "literal", "nul",
          "flowseq", "comments"]
HEAD = b"openapi: 3.0.3\ninfo:\n  title: Hostile\n  version: 1.0.0\n"
DICT = b"x-yav-dict:\n  'E1': '\xe9\x94\x99\xe8\xaf\xaf'\n"


def repeat_to(unit, size):
    """As many copies of unit (bytes) as fill about size bytes."""
    return unit * max(1, size // len(unit))


def items(fmt, size, sep=b", "):
    """A comma-separated run of fmt with k for each of its fields, for
    k = 0, 1, ..., of about size bytes."""
    fields = fmt.count(b"%d")
    out = []
    used = 0
    k = 0
    while used < size:
        s = fmt % ((k,) * fields)
        out.append(s)
        used += len(s) + len(sep)
        k += 1
    return sep.join(out)


def document(shape, size):
    if shape == "flowmap":
        body = items(b"key%d: value %d", size)
        return HEAD + b"x-flow: {" + body + b"}\n" + DICT
    if shape == "flowdict":
        body = items(b"'E%d': '\xe9\x94\x99\xe8\xaf\xaf%d'", size)
        return HEAD + b"x-yav-dict: {" + body + b"}\n"
    if shape == "flowlist":
        body = items(b"item number %d", size)
        return HEAD + b"x-list: [" + body + b"]\n" + DICT
    if shape == "dquoted":
        body = repeat_to(b"Lorem ipsum dolor sit amet, \\\"quoted\\\" ", size)
        return HEAD + b"x-text: \"" + body + b"\"\n" + DICT
    if shape == "literal":
        body = repeat_to(b"    Lorem ipsum dolor sit amet, consectetur.\n", size)
        return HEAD + b"x-text: |\n" + body + DICT
    if shape == "nul":
        return HEAD + DICT + b"\0" * size
    if shape == "flowseq":
        return HEAD + b"x-seq: [" + repeat_to(b"a, ", size) + b"a]\n" + DICT
    if shape == "comments":
        body = repeat_to(b"# a comment line of about sixty bytes, again and again\n",
                         size)
        return b"openapi: 3.0.3\n" + body + DICT
    raise ValueError(shape)


def names(args):
    out = []
    for a in args or SHAPES:
        if a in SHAPES:
            out += ["%s-%s" % (a, s) for s in SIZES]
        else:
            shape, _, size = a.partition("-")
            if shape not in SHAPES or size not in SIZES:
                sys.exit("gen_hostile.py: unknown workload %r" % a)
            out.append(a)
    return out


def generator_digest():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make(out, name):
    shape, _, size = name.partition("-")
    base = os.path.join(out, name)
    repo = os.path.join(base, "repo")
    doc = os.path.join(repo, "api", "openapi.yaml")
    stamp_path = os.path.join(base, "stamp")
    stamp = "%s %s\n" % (generator_digest(), name)
    try:
        with open(stamp_path, encoding="utf-8") as f:
            if f.read() == stamp and os.path.exists(doc):
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.join(repo, "api"), exist_ok=True)
    os.makedirs(os.path.join(repo, "web", "src", "api"), exist_ok=True)
    with open(os.path.join(repo, "go.mod"), "w", encoding="utf-8") as f:
        f.write("module example.com/hostile\n\ngo 1.22\n")
    with open(doc + ".tmp", "wb") as f:
        f.write(document(shape, SIZES[size]))
    os.replace(doc + ".tmp", doc)
    with open(stamp_path, "w", encoding="utf-8") as f:
        f.write(stamp)
    print("%s: %d bytes" % (name, os.path.getsize(doc)), file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default="build-bench/hostile",
                    help="output directory (default: build-bench/hostile)")
    ap.add_argument("names", nargs="*", metavar="NAME")
    args = ap.parse_args()
    for name in names(args.names):
        make(args.out, name)


if __name__ == "__main__":
    main()
