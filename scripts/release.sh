#!/usr/bin/env bash
# Builds every release artifact of this commit into OUTDIR (default out/):
#
#   marlix-<version>-linux-x86_64.tar.gz    static binary, man page, LICENSE,
#   marlix-<version>-linux-aarch64.tar.gz   CHANGELOG.md, README, examples/
#   marlix_<version>-<revision>_amd64.deb   the same static binaries as
#   marlix_<version>-<revision>_arm64.deb   Debian packages
#   marlix-<version>.tgz                    npm package marlix (the launcher)
#   marlix-linux-x64-<version>.tgz          npm package @marlix/linux-x64
#   marlix-linux-arm64-<version>.tgz        npm package @marlix/linux-arm64
#   marlix-wasm32-<version>.tgz             npm package @marlix/wasm32 (the
#                                           WebAssembly build, for macOS and
#                                           Windows)
#   SHA256SUMS                              sha256sum of all of the above
#
#   scripts/release.sh [OUTDIR]
#
# Runs on x86-64 Debian: the aarch64 binary is cross-built with Debian's
# cross compiler against the arm64 libraries (multiarch), which it installs
# when they are missing, as it does the build tools and npm. The version is
# CMake's project version, and CHANGELOG.md must have a section for it,
# dated when the commit is the tag v<version>.
# Nothing is published: the release procedure is in CONTRIBUTING.md.
#
# The archives are reproducible for a given commit and toolchain: sorted
# names, owner 0, every time stamp set to the commit time (or
# SOURCE_DATE_EPOCH), gzip without a name or time; npm pack fixes its own.
# Standard output gets one line per artifact, its path; the build talks on
# standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
OUT=${1:-out}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

if [[ $(uname -m) != x86_64 ]]; then
  echo "release: builds on x86_64 (it cross-builds the aarch64 binary), not $(uname -m)" >&2
  exit 1
fi
scripts/install-deps.sh build-essential cmake pkg-config libyaml-dev libutf8proc-dev \
  libxxhash-dev dpkg-dev file g++-aarch64-linux-gnu libyaml-dev:arm64 \
  libutf8proc-dev:arm64 libxxhash-dev:arm64 >&2
if ! command -v npm >/dev/null; then
  scripts/install-deps.sh nodejs npm >&2
fi

STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$epoch
artifacts=()

# build ARCH BUILD_DIR [CMAKE_ARG...]: a static Release build of marlix.
build() {
  local arch=$1 dir=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMARLIX_STATIC=ON \
    -DMARLIX_TESTS=OFF -DMARLIX_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target marlix >&2
  # A dynamic executable would need the build machine's libraries; a static
  # one that is not a PIE would be loaded at the same address every time.
  local kind
  kind=$(file -b "$dir/marlix")
  if [[ $kind != *"static-pie linked"* ]]; then
    echo "release: $dir/marlix is not a static PIE: $kind" >&2
    exit 1
  fi
  if [[ $arch == aarch64 && $kind != *"ARM aarch64"* || $arch == x86_64 && $kind != *x86-64* ]]; then
    echo "release: $dir/marlix is not an $arch program: $kind" >&2
    exit 1
  fi
}

version=$(sed -n 's/^project(marlix VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [[ -z $version ]]; then
  echo "release: no project version in CMakeLists.txt" >&2
  exit 1
fi
section=$(grep -m1 "^## $version\\b" CHANGELOG.md || true)
if [[ -z $section ]]; then
  echo "release: CHANGELOG.md has no section \"## $version\"" >&2
  exit 1
fi
# The build of a release is the one of its tag: its changelog section has
# the date. Any other commit builds as a test of the release files.
if git describe --exact-match --match "v$version" HEAD >/dev/null 2>&1 &&
  [[ $section != "## $version ("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")" ]]; then
  echo "release: the tag v$version is checked out, but CHANGELOG.md says \"$section\", not \"## $version (YYYY-MM-DD)\"" >&2
  exit 1
fi
# The public repository, for the npm packages' repository, homepage and bugs.
repository=${MARLIX_REPOSITORY:-https://github.com/marlix/marlix}
if [[ ! $repository =~ ^https://[^[:space:]\|]+[^/]$ ]]; then
  echo "release: MARLIX_REPOSITORY must be the repository's https URL, not \"$repository\"" >&2
  exit 1
fi
build x86_64 "$SRC/build-release"
build aarch64 "$SRC/build-release-aarch64" \
  -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/aarch64-linux-gnu.cmake"
# The WebAssembly build, with its libraries built from Debian's sources.
scripts/build-wasm.sh "$SRC/build-release-wasm" >/dev/null

# pack_tarball ARCH BUILD_DIR: the tarball of one build.
pack_tarball() {
  local arch=$1 build=$2 name=marlix-$version-linux-$1 prefix=$STAGE/prefix-$1
  cmake --install "$build" --prefix "$prefix" --strip >/dev/null
  local dir=$STAGE/$name
  mkdir "$dir"
  cp "$prefix/bin/marlix" "$dir/marlix"
  cp "$prefix/share/man/man1/marlix.1" "$dir/marlix.1"
  cp -R "$prefix/share/doc/marlix/examples" "$dir/examples"
  cp LICENSE CHANGELOG.md "$dir/"
  cat >"$dir/README" <<EOF
marlix $version, statically linked for Linux on $arch

marlix generates web/src/api/dict.ts from the x-yav-dict table of
api/openapi.yaml; \`marlix -check\` verifies the committed module instead.
Run it from the repository root (the directory holding go.mod) or up to four
levels below.

This binary needs no shared library. Install it for everyone (as root):

  install -Dm0755 marlix /usr/local/bin/marlix
  install -Dm0644 marlix.1 /usr/local/share/man/man1/marlix.1

or for yourself only, without root (~/.local/bin must be on PATH):

  install -Dm0755 marlix ~/.local/bin/marlix
  install -Dm0644 marlix.1 ~/.local/share/man/man1/marlix.1

Read the manual page in place with \`man -l marlix.1\`. examples/ holds the
files to copy into a repository that uses marlix: ci-check.sh (the CI step;
needs bash), tools/marlix/main.go (for \`go run ./tools/marlix\`), the
.gitattributes line, the prettier and ESLint ignore files and
.pre-commit-hooks.yaml. CHANGELOG.md says what changed in each release;
LICENSE holds the terms (MIT).
EOF
  tar -C "$STAGE" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$epoch" --mode='u+rwX,go+rX,go-w' -cf - "$name" |
    gzip -9 -n >"$OUT/$name.tar.gz"
  artifacts+=("$name.tar.gz")
}

# pack_deb BUILD_DIR: the Debian package of one build.
pack_deb() {
  local debdir=$STAGE/deb-$RANDOM deb
  mkdir "$debdir"
  (cd "$1" && cpack -G DEB -B "$debdir") >&2
  for deb in "$debdir"/marlix_*.deb; do
    cp "$deb" "$OUT/"
    artifacts+=("$(basename "$deb")")
  done
}

# npm_pack DIR: npm pack of the package staged in DIR, into OUTDIR.
npm_pack() {
  local file
  file=$(cd "$1" && npm pack --silent --pack-destination "$OUT" \
    --cache "$STAGE/npm-cache" --offline)
  artifacts+=("$file")
}

# pack_npm_platform NPM_PLATFORM OS CPU ARCH: @marlix/<platform>, holding
# the binary that pack_tarball ARCH installed.
pack_npm_platform() {
  local dir=$STAGE/npm-$1
  mkdir -p "$dir/bin"
  cp "$STAGE/prefix-$4/bin/marlix" "$dir/bin/marlix"
  cp LICENSE "$dir/"
  local subst="s|@VERSION@|$version|g; s|@PLATFORM@|$1|g; s|@OS@|$2|g; s|@CPU@|$3|g"
  subst+="; s|@REPOSITORY@|$repository|g"
  sed "$subst" npm/platform/package.json.in >"$dir/package.json"
  sed "$subst" npm/platform/README.md.in >"$dir/README.md"
  npm_pack "$dir"
}

# The Node versions the packages are tested with (tests/wasm_test.sh and
# tests/npm_test.sh run on both): the machine's Node 20 and the newest LTS,
# tests/wasm/package.json.
node_engines='^20 || ^26'

# pack_npm_wasm: @marlix/wasm32, marlix.wasm alone.
pack_npm_wasm() {
  local dir=$STAGE/npm-wasm32
  mkdir -p "$dir"
  cp "$SRC/build-release-wasm/marlix.wasm" "$dir/marlix.wasm"
  sed "s/@VERSION@/$version/g; s/@NODE_ENGINES@/$node_engines/g" \
    npm/wasm32/package.json.in >"$dir/package.json"
  npm_pack "$dir"
}

pack_tarball x86_64 "$SRC/build-release"
pack_tarball aarch64 "$SRC/build-release-aarch64"
pack_deb "$SRC/build-release"
pack_deb "$SRC/build-release-aarch64"

mkdir -p "$STAGE/npm-marlix/bin"
cp npm/marlix/bin/marlix "$STAGE/npm-marlix/bin/marlix"
cp README.md LICENSE CHANGELOG.md "$STAGE/npm-marlix/"
cp -R "$STAGE/prefix-x86_64/share/doc/marlix/examples" "$STAGE/npm-marlix/examples"
sed -e "s|@VERSION@|$version|g; s|@REPOSITORY@|$repository|g" -e "s/@NODE_ENGINES@/$node_engines/g" \
  npm/marlix/package.json.in \
  >"$STAGE/npm-marlix/package.json"
npm_pack "$STAGE/npm-marlix"
pack_npm_platform linux-x64 linux x64 x86_64
pack_npm_platform linux-arm64 linux arm64 aarch64
pack_npm_wasm

(cd "$OUT" && sha256sum "${artifacts[@]}" | LC_ALL=C sort -k 2 >SHA256SUMS)
for a in "${artifacts[@]}" SHA256SUMS; do
  echo "$OUT/$a"
done
