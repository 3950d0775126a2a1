#!/usr/bin/env bash
# Builds marlix for WebAssembly (wasm32-wasi, WASI preview 1) into BUILD_DIR
# (default build-wasm/): BUILD_DIR/marlix.wasm, which Node runs through
# node:wasi (the npm package's launcher does).
#
#   scripts/build-wasm.sh [BUILD_DIR]
#
# The C libraries marlix links are built for wasm32 from their Debian source
# packages, fetched with apt-get source into BUILD_DIR/deps (deb-src lines
# are added to apt's sources when there are none): libyaml, utf8proc, and
# the time-zone library cctz as abseil ships it (absl/time/internal/cctz),
# which reads the zone's rules from the host's zoneinfo files. Installs
# clang 16, lld 16, wasi-libc and the wasm32 libc++ when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=${1:-build-wasm}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
DEPS=$BUILD/deps
PREFIX=$DEPS/prefix

scripts/install-deps.sh clang-16 lld-16 llvm-16 wasi-libc libc++-16-dev-wasm32 \
  libc++abi-16-dev-wasm32 libclang-rt-16-dev-wasm32 cmake pkg-config libxxhash-dev \
  dpkg-dev >&2

# fetch SOURCE_PACKAGE: its unpacked tree (Debian's patches applied) in
# $DEPS, named on standard output.
fetch() {
  local dir
  dir=$(find "$DEPS" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)
  if [[ -z $dir ]]; then
    if ! apt-get source --print-uris "$1" >/dev/null 2>&1; then
      enable_deb_src
    fi
    (cd "$DEPS" && apt-get source -q "$1") >&2
    dir=$(find "$DEPS" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)
  fi
  echo "$dir"
}

# Adds a deb-src twin of every deb source apt has, then reads the lists.
enable_deb_src() {
  local sudo=() f
  (($(id -u) == 0)) || sudo=(sudo)
  echo "build-wasm: adding deb-src lines to apt's sources" >&2
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e $f && $f != */marlix-deb-src.sources ]] || continue
    sed -n '/^Types:.*\bdeb\b/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/'
  done | "${sudo[@]}" tee /etc/apt/sources.list.d/marlix-deb-src.sources >/dev/null
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      "${sudo[@]}" tee /etc/apt/sources.list.d/marlix-deb-src.list >/dev/null
  fi
  "${sudo[@]}" apt-get update -q >&2
}

CC=(clang-16 --target=wasm32-wasi -O2)
mkdir -p "$DEPS" "$PREFIX/lib/pkgconfig" "$PREFIX/include"

# archive NAME OBJECT...: $PREFIX/lib/libNAME.a.
archive() {
  local name=$1
  shift
  rm -f "$PREFIX/lib/lib$name.a"
  llvm-ar-16 rcs "$PREFIX/lib/lib$name.a" "$@"
}

# pc NAME VERSION CFLAGS LIBS: a pkg-config file for the static library.
pc() {
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$PREFIX
Name: $1
Description: $1 for wasm32-wasi
Version: $2
Cflags: -I\${prefix}/include $3
Libs: -L\${prefix}/lib $4
EOF
}

if [[ ! -f $PREFIX/lib/libyaml.a ]]; then
  yaml=$(fetch libyaml)
  version=$(sed -n 's/^set (YAML_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\))/\2/p' "$yaml/CMakeLists.txt" |
    paste -sd.)
  IFS=. read -r major minor patch <<<"$version"
  objs=()
  for c in "$yaml"/src/*.c; do
    o=$DEPS/yaml-$(basename "$c" .c).o
    "${CC[@]}" -DYAML_DECLARE_STATIC -DYAML_VERSION_MAJOR="$major" -DYAML_VERSION_MINOR="$minor" \
      -DYAML_VERSION_PATCH="$patch" -DYAML_VERSION_STRING="\"$version\"" -I"$yaml/include" \
      -c "$c" -o "$o"
    objs+=("$o")
  done
  archive yaml "${objs[@]}"
  cp "$yaml/include/yaml.h" "$PREFIX/include/"
  pc yaml-0.1 "$version" -DYAML_DECLARE_STATIC -lyaml
fi

if [[ ! -f $PREFIX/lib/libutf8proc.a ]]; then
  u8=$(fetch utf8proc)
  "${CC[@]}" -DUTF8PROC_STATIC -c "$u8/utf8proc.c" -o "$DEPS/utf8proc.o"
  archive utf8proc "$DEPS/utf8proc.o"
  cp "$u8/utf8proc.h" "$PREFIX/include/"
  pc libutf8proc "$(sed -n 's/.*UTF8PROC_VERSION_MAJOR \([0-9]*\).*/\1/p' "$u8/utf8proc.h")" \
    -DUTF8PROC_STATIC -lutf8proc
fi

absl=$(fetch abseil)
# xxHash is used header-only: its header alone, not /usr/include.
cp /usr/include/xxhash.h "$PREFIX/include/"
# The toolchain's flags are read when the cache is made: a cache older than
# the toolchain file is made again.
if [[ $BUILD/CMakeCache.txt -ot $SRC/cmake/wasm32-wasi.cmake ]]; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S "$SRC" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/wasm32-wasi.cmake" \
  -DMARLIX_WASI_DEPS="$PREFIX" -DMARLIX_CCTZ_SOURCE="$absl/absl/time/internal/cctz" \
  -DMARLIX_ABSL_INCLUDE="$absl" \
  -DXXHASH_INCLUDE_DIR="$PREFIX/include" -DCMAKE_BUILD_TYPE=Release -DMARLIX_TESTS=OFF \
  -DMARLIX_HARDEN=OFF >&2
cmake --build "$BUILD" -j"${MARLIX_JOBS:-4}" --target marlix >&2
echo "$BUILD/marlix.wasm"
