#!/usr/bin/env bash
# Builds the fuzz target with clang's libFuzzer, ASan and UBSan.
# Usage: fuzz/build.sh [output-binary]   (default: build-fuzz/fuzz_decode)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-fuzz/fuzz_decode}"
mkdir -p "$(dirname "$out")"
srcs=()
for f in "$root"/src/*.cc; do
  case "$f" in *_test.cc | */main.cc) continue ;; esac
  srcs+=("$f")
done
# xxhash.h (text_hash.h) may live outside the default include path, as
# with Homebrew: its pkg-config entry names the directory where it has one.
# shellcheck disable=SC2046
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -I"$root/src" $(pkg-config --cflags yaml-0.1 libutf8proc) \
  $(pkg-config --cflags libxxhash 2>/dev/null || true) \
  "$root/fuzz/fuzz_decode.cc" "${srcs[@]}" \
  $(pkg-config --libs yaml-0.1 libutf8proc) -o "$out"
