#!/usr/bin/env bash
# Builds the release tarball: a statically linked marlix (Release build, no
# shared library needed at run time) with its man page, LICENSE and a short
# README, packed as
#
#   OUTDIR/marlix-<version>-<os>-<arch>.tar.gz         e.g. marlix-0.1.0-linux-x86_64.tar.gz
#   OUTDIR/marlix-<version>-<os>-<arch>.tar.gz.sha256  (sha256sum format)
#
#   scripts/release.sh [OUTDIR]      # OUTDIR defaults to out/
#
# The version is CMake's project version. The archive is reproducible for a
# given commit and toolchain: sorted names, owner 0, every time stamp set to
# the commit time (or SOURCE_DATE_EPOCH), gzip without a name or time.
# Standard output gets one line, the tarball's path; the build talks on
# standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
OUT=${1:-out}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
BUILD=$SRC/build-release

scripts/install-deps.sh build-essential cmake pkg-config libyaml-dev libutf8proc-dev libxxhash-dev >&2

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMARLIX_STATIC=ON \
  -DMARLIX_TESTS=OFF -DMARLIX_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target marlix >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
if [[ -z $version ]]; then
  echo "release: no project version in $BUILD/CMakeCache.txt" >&2
  exit 1
fi
os=$(uname -s | tr '[:upper:]' '[:lower:]')
name=marlix-$version-$os-$(uname -m)

# A dynamic executable would need the build machine's libraries.
if ldd "$BUILD/marlix" >/dev/null 2>&1; then
  echo "release: $BUILD/marlix is dynamically linked" >&2
  exit 1
fi

STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
cmake --install "$BUILD" --prefix "$STAGE/prefix" --strip >/dev/null
dir=$STAGE/$name
mkdir "$dir"
cp "$STAGE/prefix/bin/marlix" "$dir/marlix"
cp "$STAGE/prefix/share/man/man1/marlix.1" "$dir/marlix.1"
cp LICENSE "$dir/LICENSE"
cat >"$dir/README" <<EOF
marlix $version, statically linked for ${os} $(uname -m)

marlix generates web/src/api/dict.ts from the x-yav-dict table of
api/openapi.yaml; \`marlix -check\` verifies the committed module instead.
Run it from the repository root (the directory holding go.mod) or up to four
levels below.

This binary needs no shared library. Install it anywhere on PATH:

  install -m 0755 marlix /usr/local/bin/marlix
  install -m 0644 marlix.1 /usr/local/share/man/man1/marlix.1

Read the manual page in place with \`man -l marlix.1\`. LICENSE holds the
terms (MIT).
EOF

epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
tar -C "$STAGE" --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@$epoch" --mode='u+rwX,go+rX,go-w' -cf - "$name" |
  gzip -9 -n >"$OUT/$name.tar.gz"
(cd "$OUT" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "$OUT/$name.tar.gz"
