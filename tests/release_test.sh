#!/usr/bin/env bash
# The test_ functions are called by name (compgen), which shellcheck cannot see.
# shellcheck disable=SC2317
# Release tests: checks what scripts/release.sh put in OUTDIR the way a user
# who downloads it would (SHA256SUMS, unpack, install), then runs the packed
# binaries on a copy of demo/ with nothing else around them: the x86-64 one
# with an empty environment whose PATH holds only the unpacked directory and,
# as root, in a root directory that holds only the binary and the repository;
# the aarch64 one under qemu-aarch64-static, on the demo and through the
# whole end-to-end suite. The .deb packages are checked too (lintian, their
# architecture, their binary run). The npm packages are tried in
# tests/npm_test.sh.
#
#   bash tests/release_test.sh OUTDIR
#
# Needs tar, gzip, sha256sum, file, cc, dpkg-deb, lintian and
# qemu-aarch64-static (qemu-user-static); unshare (util-linux) for the
# bare-root case.
set -uo pipefail

if (($# != 1)) || [[ ! -f $1/SHA256SUMS ]]; then
  echo "usage: $0 OUTDIR (made by scripts/release.sh)" >&2
  exit 2
fi
OUTDIR=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
DEMO=$SRC/demo
MISMATCH="marlix: dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交"
VERSION=$(sed -n 's/^project(marlix VERSION \([0-9.]*\) .*/\1/p' "$SRC/CMakeLists.txt")
QEMU=qemu-aarch64-static
for tool in tar gzip sha256sum file cc dpkg-deb lintian "$QEMU"; do
  if ! command -v "$tool" >/dev/null; then
    echo "release_test: $tool is not installed" >&2
    exit 2
  fi
done

export LC_ALL=C.UTF-8
TOP=$(mktemp -d)
TOP=$(cd "$TOP" && pwd -P)
trap 'rm -rf "$TOP"' EXIT
UNPACKED=$TOP/unpacked
ARCHES=(x86_64 aarch64)

# name ARCH: the tarball's base name; bin ARCH: its unpacked binary.
name() { echo "marlix-$VERSION-linux-$1"; }
bin() { echo "$UNPACKED/$(name "$1")/marlix"; }
deb_arch() { case $1 in x86_64) echo amd64 ;; aarch64) echo arm64 ;; esac; }

# demo_copy DIR: the demo repository without its generated module.
demo_copy() {
  mkdir -p "$1" && cp -R "$DEMO/." "$1" && rm "$1/web/src/api/dict.ts"
}

# expect, in_dir and codes.
# shellcheck source=tests/artifact_lib.sh
. "$SRC/tests/artifact_lib.sh"

# demo_both_modes RUN...: write mode below the root, -check from the root,
# then -check after the module changed, each with RUN (a command that runs
# marlix with the arguments that follow it).
demo_both_modes() {
  local repo n
  repo=$(mktemp -d "$TOP/demo.XXXXXX")
  n=$(codes)
  demo_copy "$repo" || return 1
  expect 0 "generated: $repo/web/src/api/dict.ts $n codes" "" in_dir "$repo/web" "$@" || return 1
  cmp "$repo/web/src/api/dict.ts" "$DEMO/web/src/api/dict.ts" || return 1
  expect 0 "check ok: $repo/web/src/api/dict.ts" "" in_dir "$repo" "$@" -check || return 1
  echo "// edited" >>"$repo/web/src/api/dict.ts"
  expect 1 "" "$MISMATCH" in_dir "$repo" "$@" -check
}

# ---------------------------------------------------------------------------

test_every_artifact_is_named_with_the_version() {
  local want got
  want=$(printf '%s\n' "marlix-$VERSION-linux-aarch64.tar.gz" "marlix-$VERSION-linux-x86_64.tar.gz" \
    "marlix-$VERSION.tgz" "marlix-linux-arm64-$VERSION.tgz" "marlix-linux-x64-$VERSION.tgz" \
    "marlix-wasm32-$VERSION.tgz" "marlix_$VERSION-1_amd64.deb" "marlix_$VERSION-1_arm64.deb" SHA256SUMS | LC_ALL=C sort)
  got=$(cd "$OUTDIR" && printf '%s\n' * | LC_ALL=C sort)
  [[ $got == "$want" ]] || {
    echo "    OUTDIR holds: $got" >&2
    return 1
  }
  [[ $VERSION =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || return 1
  # The man pages were made from the same project version, and the
  # changelog has its section.
  local arch
  for arch in "${ARCHES[@]}"; do
    grep -q "^\.TH MARLIX 1 .* \"marlix ${VERSION//./\\.}\"" "$UNPACKED/$(name "$arch")/marlix.1" ||
      return 1
  done
  grep -q "^## $VERSION\b" "$SRC/CHANGELOG.md"
}

# The commit of a release's tag builds only with the date in its changelog
# section; any other commit (this suite's own build) with "(unreleased)".
test_release_of_a_tag_wants_a_dated_changelog() {
  local clone=$TOP/tagged git=(git -c user.name=t -c user.email=t@example.invalid)
  git clone -q "$SRC" "$clone" || return 1
  sed -i "s/^## $VERSION\b.*/## $VERSION (unreleased)/" "$clone/CHANGELOG.md"
  "${git[@]}" -C "$clone" commit -qam unreleased --allow-empty &&
    "${git[@]}" -C "$clone" tag -a "v$VERSION" -m "marlix $VERSION" || return 1
  expect 1 "" "release: the tag v$VERSION is checked out, but CHANGELOG.md says \"## $VERSION (unreleased)\", not \"## $VERSION (YYYY-MM-DD)\"" \
    "$clone/scripts/release.sh" "$TOP/tagged-out"
}

# SHA256SUMS covers every other file, and catches a changed byte.
test_sha256sums_cover_every_artifact() {
  local listed present
  listed=$(awk '{print $2}' "$OUTDIR/SHA256SUMS")
  present=$(cd "$OUTDIR" && printf '%s\n' * | grep -vx SHA256SUMS | LC_ALL=C sort)
  [[ $listed == "$present" ]] || {
    echo "    SHA256SUMS lists: $listed" >&2
    return 1
  }
  grep -qvE '^[0-9a-f]{64}  [^ ]+$' "$OUTDIR/SHA256SUMS" && return 1
  (cd "$OUTDIR" && sha256sum --quiet --strict -c SHA256SUMS) || return 1
  mkdir "$TOP/bad"
  cp "$OUTDIR"/* "$TOP/bad/"
  printf 'x' | dd of="$TOP/bad/$(name aarch64).tar.gz" bs=1 seek=100 conv=notrunc status=none
  ! (cd "$TOP/bad" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1)
}

# Binary, man page, LICENSE, CHANGELOG.md, README and examples/ (the files
# the install puts in share/doc/marlix/examples), the same for both.
test_tarballs_hold_exactly_the_release_files() {
  local arch n want got f
  for arch in "${ARCHES[@]}"; do
    n=$(name "$arch")
    want=$(printf "$n/%s\n" "" CHANGELOG.md LICENSE README examples/ examples/.pre-commit-hooks.yaml \
      examples/ci-check.sh examples/eslint.config.example.mjs examples/gitattributes.example \
      examples/prettierignore.example examples/tools/ examples/tools/marlix/ \
      examples/tools/marlix/main.go examples/web.eslint.config.example.mjs \
      examples/web.prettierignore.example marlix marlix.1 | LC_ALL=C sort)
    got=$(tar -tzf "$OUTDIR/$n.tar.gz" | LC_ALL=C sort)
    [[ $got == "$want" ]] || {
      echo "    $n.tar.gz lists: $(diff <(echo "$want") <(echo "$got"))" >&2
      return 1
    }
    [[ -x $(bin "$arch") && -x $UNPACKED/$n/examples/ci-check.sh ]] || return 1
    for f in LICENSE CHANGELOG.md; do
      cmp "$UNPACKED/$n/$f" "$SRC/$f" || return 1
    done
    cmp "$UNPACKED/$n/examples/ci-check.sh" "$SRC/docs/integration/ci-check.sh" || return 1
    cmp "$UNPACKED/$n/examples/tools/marlix/main.go" "$SRC/docs/integration/tools/marlix/main.go" ||
      return 1
    cmp "$UNPACKED/$n/examples/.pre-commit-hooks.yaml" "$SRC/.pre-commit-hooks.yaml" || return 1
  done
}

test_binaries_are_static_for_their_architecture() {
  local arch out want
  for arch in "${ARCHES[@]}"; do
    case $arch in x86_64) want=x86-64 ;; aarch64) want="ARM aarch64" ;; esac
    out=$(file -b "$(bin "$arch")")
    [[ $out == *"$want"* && $out == *"static-pie linked"* && $out == *stripped* ]] || {
      echo "    file $arch: $out" >&2
      return 1
    }
    # The version, without an option to print it.
    strings "$(bin "$arch")" | grep -x "marlix $VERSION" >/dev/null || return 1
  done
}

# The README's install lines, as given, on a machine where none of the
# directories exist yet (here: under a fresh directory, for / and for ~).
test_readme_install_lines_work_without_the_directories() {
  local arch n lines root
  for arch in "${ARCHES[@]}"; do
    n=$(name "$arch")
    lines=$(grep -E '^  install ' "$UNPACKED/$n/README")
    [[ $(wc -l <<<"$lines") == 4 ]] || {
      echo "    install lines: $lines" >&2
      return 1
    }
    root=$TOP/install-$arch
    mkdir -p "$root/home"
    lines=${lines//\/usr\/local/$root/usr/local}
    (cd "$UNPACKED/$n" && HOME=$root/home bash -e -c "$lines") || return 1
    for f in usr/local/bin/marlix home/.local/bin/marlix; do
      cmp "$root/$f" "$(bin "$arch")" && [[ -x $root/$f ]] || return 1
    done
    for f in usr/local/share/man/man1/marlix.1 home/.local/share/man/man1/marlix.1; do
      cmp "$root/$f" "$UNPACKED/$n/marlix.1" || return 1
    done
  done
}

# The README and the guide name the files of this release, and the
# README gives the install lines of the tarball's own README.
test_docs_name_this_release() {
  local doc names line
  for doc in README.md docs/USER-GUIDE.md; do
    names=$(grep -oE 'marlix(-linux-(x64|arm64|x86_64|aarch64)|-wasm32)?[-_][0-9]+\.[0-9]+\.[0-9]+|v[0-9]+\.[0-9]+\.[0-9]+' \
      "$SRC/$doc" | grep -vE "[-_v]${VERSION//./\\.}\$" || true)
    [[ -z $names ]] || {
      echo "    $doc names another version: $names" >&2
      return 1
    }
  done
  while IFS= read -r line; do
    grep -qF "${line#  }" "$SRC/README.md" || {
      echo "    README.md lacks: ${line#  }" >&2
      return 1
    }
  done < <(grep -E '^  install ' "$UNPACKED/$(name x86_64)/README")
}

test_x86_64_runs_on_the_demo_with_an_empty_environment() {
  demo_both_modes env -i PATH="$UNPACKED/$(name x86_64)" marlix
}

# A root directory with nothing but the binary and the repository: no loader,
# no libraries, no /dev, /proc or /tmp.
test_x86_64_runs_on_the_demo_in_a_bare_root() {
  local root=$TOP/root n
  if (($(id -u) != 0)) || ! command -v unshare >/dev/null; then
    echo "    skipped: needs root and unshare" >&2
    return 0
  fi
  n=$(codes)
  mkdir "$root" && cp "$(bin x86_64)" "$root/marlix" && demo_copy "$root/demo" || return 1
  expect 0 "generated: /demo/web/src/api/dict.ts $n codes" "" \
    unshare --root="$root" --wd=/demo/web/src /marlix || return 1
  cmp "$root/demo/web/src/api/dict.ts" "$DEMO/web/src/api/dict.ts" || return 1
  expect 0 "check ok: /demo/web/src/api/dict.ts" "" \
    unshare --root="$root" --wd=/demo /marlix -check || return 1
  printf '\n' >>"$root/demo/web/src/api/dict.ts"
  expect 1 "" "$MISMATCH" unshare --root="$root" --wd=/demo /marlix -check
}

test_aarch64_runs_on_the_demo_under_qemu() {
  demo_both_modes env -i "$(command -v "$QEMU")" "$(bin aarch64)"
}

# The end-to-end suite, through a wrapper that starts the aarch64 binary
# under qemu with the caller's argv[0]. Left out: the cases that need an
# LD_PRELOAD shim, which a static binary does not load, and the one case of a
# 120 MB document, which takes a minute under qemu.
test_aarch64_passes_the_end_to_end_suite_under_qemu() {
  cc -DQEMU="\"$QEMU\"" -DTARGET="\"$(bin aarch64)\"" -o "$TOP/marlix-aarch64" \
    "$SRC/tests/qemu_exec.c" || return 1
  # Some cases run the binary as the user nobody.
  chmod 755 "$TOP"
  CLI_TEST_SKIP='^(test_write_(bind_mounted_module|interrupted_in_place_completes_first|interrupted_removes_temporary)|test_module_larger_than_check_reads)$' \
    bash "$SRC/tests/cli_test.sh" "$TOP/marlix-aarch64" >"$TOP/cli.log" 2>&1 || {
    sed 's/^/    /' "$TOP/cli.log" >&2
    return 1
  }
  echo "    aarch64 under qemu: $(tail -n 1 "$TOP/cli.log")"
}

# The packages hold the same static binaries, for the right architecture,
# with no dependency, and lintian finds no error.
test_debs_hold_the_static_binaries() {
  local arch deb dir out
  for arch in "${ARCHES[@]}"; do
    deb=$OUTDIR/marlix_$VERSION-1_$(deb_arch "$arch").deb
    [[ $(dpkg-deb -f "$deb" Architecture) == "$(deb_arch "$arch")" ]] || return 1
    [[ $(dpkg-deb -f "$deb" Version) == "$VERSION-1" ]] || return 1
    [[ -z $(dpkg-deb -f "$deb" Depends) ]] || return 1
    dir=$TOP/deb-$arch
    dpkg-deb -x "$deb" "$dir" || return 1
    cmp "$dir/usr/bin/marlix" "$(bin "$arch")" || return 1
    [[ -x $dir/usr/share/doc/marlix/examples/ci-check.sh ]] || return 1
    out=$(lintian --fail-on error "$deb" 2>/dev/null) || {
      echo "    lintian $deb: $out" >&2
      return 1
    }
  done
  demo_both_modes "$TOP/deb-x86_64/usr/bin/marlix" || return 1
  demo_both_modes "$(command -v "$QEMU")" "$TOP/deb-aarch64/usr/bin/marlix"
}

# ---------------------------------------------------------------------------

mkdir "$UNPACKED"
for arch in "${ARCHES[@]}"; do
  if ! tar -xzf "$OUTDIR/$(name "$arch").tar.gz" -C "$UNPACKED"; then
    echo "setup failed: cannot unpack $(name "$arch").tar.gz" >&2
  fi
done
run_tests
