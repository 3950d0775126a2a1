#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, ASan and UBSan:
#   fuzz_decode       the whole path from document bytes to module text;
#   fuzz_fast_events  FastEvents' events against libyaml's (identical, or a
#                     decline).
# Usage: fuzz/build.sh [output-directory]   (default: build-fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-fuzz}"
rm -rf "$out/obj"
mkdir -p "$out/obj"
# shellcheck disable=SC2054 # the commas are clang's
flags=(-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all
  -I"$root/src" -I"$root/tests/fastpath")
# shellcheck disable=SC2207
flags+=($(pkg-config --cflags yaml-0.1 libutf8proc))
# xxhash.h (text_hash.h) may live outside the default include path, as
# with Homebrew: its pkg-config entry names the directory where it has one.
# shellcheck disable=SC2207
flags+=($(pkg-config --cflags libxxhash 2>/dev/null || true))
# The sources are compiled once for both targets.
srcs=()
for f in "$root"/src/*/*.cc; do
  # The WebAssembly build's own files (wasi_face, *_wasi.cc) are not for this target.
  case "$f" in *_test.cc | */main.cc | *wasi*) continue ;; esac
  srcs+=("$f")
done
srcs+=("$root/tests/fastpath/event_compare.cc" "$root/tests/fastpath/decode_compare.cc")
jobs=$(nproc)
((jobs > 4)) && jobs=4
# shellcheck disable=SC2016 # the inner script expands its own arguments
printf '%s\0' "${srcs[@]}" | xargs -0 -P "$jobs" -I{} bash -c \
  'src=$1 dir=$2; shift 2; clang++ "$@" -c "$src" -o "$dir/$(basename "$(dirname "$src")")_$(basename "$src" .cc).o"' \
  _ {} "$out/obj" "${flags[@]}" -fsanitize=fuzzer-no-link
# shellcheck disable=SC2046
for target in fuzz_decode fuzz_fast_events; do
  clang++ "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/$target.cc" "$out"/obj/*.o \
    $(pkg-config --libs yaml-0.1 libutf8proc) -o "$out/$target"
done
