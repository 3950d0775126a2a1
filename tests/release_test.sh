#!/usr/bin/env bash
# The test_ functions are called by name (compgen), which shellcheck cannot see.
# shellcheck disable=SC2317
# Release tarball tests: checks the archive that scripts/release.sh made the
# way a CI job that downloads it would (checksum, unpack), then runs the
# packed binary on a copy of demo/ with nothing else around it: an empty
# environment whose PATH holds only the unpacked directory, and, as root, a
# root directory that holds only the binary and the repository.
#
#   bash tests/release_test.sh OUTDIR/marlix-<version>-<os>-<arch>.tar.gz
#
# Needs tar, gzip, sha256sum, ldd and file; unshare (util-linux) for the
# bare-root case.
set -uo pipefail

if (($# != 1)) || [[ ! -f $1 ]]; then
  echo "usage: $0 TARBALL (made by scripts/release.sh)" >&2
  exit 2
fi
TARBALL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
DEMO=$(cd "$(dirname "$0")/../demo" && pwd)
NAME=$(basename "$TARBALL" .tar.gz)
VERSION=${NAME#marlix-}
VERSION=${VERSION%%-*}
MISMATCH="marlix: dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交"

export LC_ALL=C.UTF-8
TOP=$(mktemp -d)
TOP=$(cd "$TOP" && pwd -P)
trap 'rm -rf "$TOP"' EXIT
UNPACKED=$TOP/unpacked
BIN=$UNPACKED/$NAME/marlix

# demo_copy DIR: the demo repository without its generated module.
demo_copy() {
  mkdir -p "$1" && cp -R "$DEMO/." "$1" && rm "$1/web/src/api/dict.ts"
}

# expect WANT_STATUS WANT_STDOUT WANT_STDERR CMD...: runs CMD and compares.
expect() {
  local want_rc=$1 want_out=$2 want_err=$3 rc out err
  shift 3
  out=$("$@" 2>"$TOP/err")
  rc=$?
  err=$(<"$TOP/err")
  if [[ $rc != "$want_rc" || $out != "$want_out" || $err != "$want_err" ]]; then
    echo "    $*: status $rc, stdout [$out], stderr [$err]" >&2
    echo "    wanted status $want_rc, stdout [$want_out], stderr [$want_err]" >&2
    return 1
  fi
}

# in_dir DIR CMD...: runs CMD in DIR.
in_dir() {
  (cd "$1" && shift && exec "$@")
}

codes() {
  grep -c "^  '" "$DEMO/web/src/api/dict.ts"
}

# ---------------------------------------------------------------------------

test_name_is_versioned_for_the_platform() {
  [[ $NAME =~ ^marlix-[0-9]+\.[0-9]+\.[0-9]+-linux-x86_64$ ]] || {
    echo "    name $NAME" >&2
    return 1
  }
  # The man page was made from the same project version.
  grep -q "^\.TH MARLIX 1 .* \"marlix ${VERSION//./\\.}\"" "$UNPACKED/$NAME/marlix.1"
}

test_checksum_file_verifies_and_catches_a_changed_byte() {
  local line
  line=$(<"$TARBALL.sha256")
  [[ $line =~ ^[0-9a-f]{64}\ \ $NAME\.tar\.gz$ ]] || {
    echo "    $TARBALL.sha256 holds: $line" >&2
    return 1
  }
  (cd "$(dirname "$TARBALL")" && sha256sum --quiet -c "$NAME.tar.gz.sha256") || return 1
  mkdir "$TOP/bad"
  cp "$TARBALL" "$TARBALL.sha256" "$TOP/bad/"
  printf 'x' | dd of="$TOP/bad/$NAME.tar.gz" bs=1 seek=100 conv=notrunc status=none
  ! (cd "$TOP/bad" && sha256sum --quiet -c "$NAME.tar.gz.sha256" >/dev/null 2>&1)
}

test_archive_holds_exactly_the_release_files() {
  local want got
  want=$(printf '%s\n' "$NAME/" "$NAME/LICENSE" "$NAME/README" "$NAME/marlix" \
    "$NAME/marlix.1")
  got=$(tar -tzf "$TARBALL" | sort)
  [[ $got == "$want" ]] || {
    echo "    archive lists: $got" >&2
    return 1
  }
  [[ -x $BIN ]] || return 1
  cmp -s "$UNPACKED/$NAME/LICENSE" "$DEMO/../LICENSE"
}

test_binary_is_static() {
  local out
  out=$(ldd "$BIN" 2>&1)
  [[ $out == *"not a dynamic executable"* ]] || {
    echo "    ldd: $out" >&2
    return 1
  }
  out=$(file "$BIN")
  [[ $out == *"statically linked"* ]] || {
    echo "    file: $out" >&2
    return 1
  }
}

# Write mode below the root, then -check from the root, then -check after the
# module changed; PATH names only the unpacked directory.
test_runs_on_the_demo_with_an_empty_environment() {
  local repo=$TOP/env-demo n
  n=$(codes)
  demo_copy "$repo" || return 1
  expect 0 "generated: $repo/web/src/api/dict.ts $n codes" "" \
    in_dir "$repo/web" env -i PATH="$UNPACKED/$NAME" marlix || return 1
  cmp "$repo/web/src/api/dict.ts" "$DEMO/web/src/api/dict.ts" || return 1
  expect 0 "check ok: $repo/web/src/api/dict.ts" "" \
    in_dir "$repo" env -i PATH="$UNPACKED/$NAME" marlix -check || return 1
  echo "// edited" >>"$repo/web/src/api/dict.ts"
  expect 1 "" "$MISMATCH" \
    in_dir "$repo" env -i PATH="$UNPACKED/$NAME" marlix -check
}

# A root directory with nothing but the binary and the repository: no loader,
# no libraries, no /dev, /proc or /tmp.
test_runs_on_the_demo_in_a_bare_root() {
  local root=$TOP/root n
  if (($(id -u) != 0)) || ! command -v unshare >/dev/null; then
    echo "    skipped: needs root and unshare" >&2
    return 0
  fi
  n=$(codes)
  mkdir "$root" && cp "$BIN" "$root/marlix" && demo_copy "$root/demo" || return 1
  expect 0 "generated: /demo/web/src/api/dict.ts $n codes" "" \
    unshare --root="$root" --wd=/demo/web/src /marlix || return 1
  cmp "$root/demo/web/src/api/dict.ts" "$DEMO/web/src/api/dict.ts" || return 1
  expect 0 "check ok: /demo/web/src/api/dict.ts" "" \
    unshare --root="$root" --wd=/demo /marlix -check || return 1
  printf '\n' >>"$root/demo/web/src/api/dict.ts"
  expect 1 "" "$MISMATCH" unshare --root="$root" --wd=/demo /marlix -check
}

# ---------------------------------------------------------------------------

passed=0
failed=0
mkdir "$UNPACKED"
if ! tar -xzf "$TARBALL" -C "$UNPACKED"; then
  echo "setup failed: cannot unpack $TARBALL" >&2
fi
for t in $(compgen -A function test_); do
  if "$t" 2>"$TOP/log"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $t" >&2
  fi
  cat "$TOP/log" >&2
done
echo "$passed passed, $failed failed"
exit $((failed > 0))
