#!/usr/bin/env bash
# The test_ functions are called by name (compgen), which shellcheck cannot see.
# shellcheck disable=SC2317
# Packaging tests: installs a configured and built tree into a temporary
# prefix and builds its Debian package, then runs what was installed, so a
# broken install rule, man page or package shows up here and not on a user's
# machine.
#
#   bash tests/packaging_test.sh BUILD_DIR
#
# Needs cmake/cpack, dpkg-deb, dpkg-shlibdeps and file (dpkg-dev, file), man
# and groff (man-db, groff-base), lintian. Nothing outside a temporary directory is
# written, except what cpack itself keeps in BUILD_DIR (CPackConfig.cmake is
# read, not changed).
set -uo pipefail

if (($# != 1)) || [[ ! -f $1/CMakeCache.txt ]]; then
  echo "usage: $0 BUILD_DIR (a configured and built marlix tree)" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/artifact_lib.sh
. "$SRC/tests/artifact_lib.sh"
for tool in cmake cpack dpkg-deb dpkg-shlibdeps file man groff lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "packaging_test: $tool is not installed" >&2
    exit 2
  fi
done

# The Chinese texts of the man page render only in a UTF-8 locale.
export LC_ALL=C.UTF-8 MANWIDTH=80
TOP=$(mktemp -d)
TOP=$(cd "$TOP" && pwd -P)
trap 'rm -rf "$TOP"' EXIT
PREFIX=$TOP/prefix
DEBDIR=$TOP/deb
ROOTFS=$TOP/rootfs

# new_repo DIR: a repository with a one-code dictionary.
new_repo() {
  mkdir -p "$1/api" "$1/web/src/api"
  : >"$1/go.mod"
  printf 'openapi: 3.0.3\nx-yav-dict:\n  "10001": 参数错误\n' >"$1/api/openapi.yaml"
}

# runs_in_repo BINARY: one write run and one check run in a fresh repository,
# started one level below the root.
runs_in_repo() {
  local repo out
  repo=$(mktemp -d "$TOP/repo.XXXXXX")
  new_repo "$repo"
  out=$(cd "$repo/web" && "$1") || return 1
  [[ $out == "generated: $repo/web/src/api/dict.ts 1 codes" ]] || {
    echo "    write run printed: $out" >&2
    return 1
  }
  grep -qxF "  '10001': '参数错误'," "$repo/web/src/api/dict.ts" || return 1
  out=$(cd "$repo" && "$1" -check) || return 1
  [[ $out == "check ok: $repo/web/src/api/dict.ts" ]]
}

# deb_file: the path of the package cpack made, named the Debian way.
deb_file() {
  compgen -G "$DEBDIR/marlix_*.deb" || {
    echo "    no marlix_*.deb; cpack wrote: $(ls "$DEBDIR")" >&2
    return 1
  }
}

# ---------------------------------------------------------------------------

test_install_lays_out_the_prefix() {
  local f
  for f in bin/marlix share/man/man1/marlix.1 share/doc/marlix/README.md \
    share/doc/marlix/LICENSE share/doc/marlix/examples/ci-check.sh \
    share/doc/marlix/examples/tools/marlix/main.go; do
    [[ -f $PREFIX/$f ]] || {
      echo "    missing $f" >&2
      return 1
    }
  done
  [[ -x $PREFIX/bin/marlix ]]
}

test_installed_binary_runs() {
  runs_in_repo "$PREFIX/bin/marlix"
}

test_man_page_renders_cleanly() {
  local page=$PREFIX/share/man/man1/marlix.1 out err
  out=$(man -l "$page" 2>"$TOP/man.err") || return 1
  err=$(<"$TOP/man.err")
  [[ -z $err ]] || {
    echo "    man -l: $err" >&2
    return 1
  }
  # groff warnings (-ww) are errors here; -k passes the UTF-8 text through.
  err=$(groff -k -man -ww -z -Tutf8 "$page" 2>&1)
  [[ -z $err ]] || {
    echo "    groff: $err" >&2
    return 1
  }
  grep -qF 'marlix - generate web/src/api/dict.ts' <<<"$out" || return 1
  grep -qF '未找到仓库根(缺 go.mod)' <<<"$out" || return 1
  grep -qF 'dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交' <<<"$out"
}

# cache_value NAME: a variable's value in the build tree's CMake cache.
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"
}

test_deb_is_named_after_version_and_arch() {
  local deb version arch
  deb=$(deb_file) || return 1
  [[ $(wc -l <<<"$deb") == 1 ]] || return 1
  version=$(dpkg-deb -f "$deb" Version)
  arch=$(dpkg-deb -f "$deb" Architecture)
  [[ $(basename "$deb") == "marlix_${version}_${arch}.deb" ]] || return 1
  [[ $(dpkg-deb -f "$deb" Package) == marlix ]] || return 1
  [[ $(dpkg-deb -f "$deb" Section) == devel ]] || return 1
  # The project version and the Debian revision; the man page carries the
  # project version.
  [[ $version == "$(cache_value CMAKE_PROJECT_VERSION)-$(cache_value MARLIX_DEBIAN_REVISION)" ]] || {
    echo "    Version: $version" >&2
    return 1
  }
  version=${version%-*}
  grep -q "^\.TH MARLIX 1 .* \"marlix ${version//./\\.}\"" \
    "$PREFIX/share/man/man1/marlix.1"
}

test_deb_holds_binary_man_page_and_docs() {
  local deb listing f
  deb=$(deb_file) || return 1
  listing=$(dpkg-deb -c "$deb" | awk '{print $NF}') || return 1
  for f in ./usr/bin/marlix ./usr/share/man/man1/marlix.1.gz \
    ./usr/share/doc/marlix/README.md ./usr/share/doc/marlix/copyright \
    ./usr/share/doc/marlix/changelog.Debian.gz ./usr/share/doc/marlix/changelog.gz; do
    grep -qxF "$f" <<<"$listing" || {
      echo "    $f not in the package" >&2
      return 1
    }
  done
  # The copyright file holds the licence; an uncompressed man page would be
  # a second copy.
  for f in ./usr/share/doc/marlix/LICENSE ./usr/share/man/man1/marlix.1; do
    if grep -qxF "$f" <<<"$listing"; then
      echo "    $f in the package" >&2
      return 1
    fi
  done
}

# The upstream changelog is CHANGELOG.md, under Debian's name for it.
test_deb_carries_the_upstream_changelog() {
  local deb
  deb=$(deb_file) || return 1
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/marlix/changelog.gz |
    gzip -dc | cmp - "$SRC/CHANGELOG.md"
}

# The packaged man page is the installed one, compressed.
test_deb_man_page_is_the_installed_one() {
  local deb
  deb=$(deb_file) || return 1
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/man/man1/marlix.1.gz |
    gzip -dc | cmp - "$PREFIX/share/man/man1/marlix.1"
}

# The copyright file is LICENSE in the machine-readable layout: its licence
# paragraph, unfolded, gives back LICENSE's text after the copyright line.
test_deb_copyright_carries_the_license() {
  local deb file holders want got
  deb=$(deb_file) || return 1
  file=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/marlix/copyright) ||
    return 1
  [[ $(head -n 1 <<<"$file") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    return 1
  holders=$(sed -n 's/^Copyright (c) //p' "$SRC/LICENSE")
  grep -qxF "Copyright: $holders" <<<"$file" || return 1
  grep -qxF "License: Expat" <<<"$file" || return 1
  want=$(sed '1,/^Copyright (c) /d' "$SRC/LICENSE" | sed '/./,$!d')
  got=$(sed '1,/^License: Expat$/d' <<<"$file" | sed 's/^ //; s/^\.$//')
  [[ $got == "$want" ]] || {
    echo "    licence text differs: $(diff <(echo "$want") <(echo "$got"))" >&2
    return 1
  }
}

# The changelog names this version and the maintainer of the control file,
# which is MARLIX_MAINTAINER.
test_deb_changelog_and_maintainer_agree() {
  local deb log maintainer version
  deb=$(deb_file) || return 1
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  version=$(dpkg-deb -f "$deb" Version)
  [[ $maintainer == "$(cache_value MARLIX_MAINTAINER)" ]] || {
    echo "    Maintainer: $maintainer" >&2
    return 1
  }
  log=$(dpkg-deb --fsys-tarfile "$deb" |
    tar -xOf - ./usr/share/doc/marlix/changelog.Debian.gz | gzip -dc) || return 1
  [[ $(head -n 1 <<<"$log") == "marlix ($version) unstable; urgency=medium" ]] || {
    echo "    changelog starts: $(head -n 1 <<<"$log")" >&2
    return 1
  }
  grep -qE "^ -- ${maintainer//./\\.}  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} \+0000$" \
    <<<"$log"
}

# lintian reports no error. Its remaining warnings and notes are listed on
# standard output.
test_deb_passes_lintian() {
  local deb out rc line
  deb=$(deb_file) || return 1
  # lintian warns on standard error when it runs as root; its tags go to
  # standard output.
  out=$(lintian --display-info --fail-on error "$deb" 2>/dev/null)
  rc=$?
  if [[ -n $out ]]; then
    while IFS= read -r line; do
      echo "    lintian: $line"
    done <<<"$out"
  fi
  if ((rc != 0)) || grep -q '^E: ' <<<"$out"; then
    echo "    lintian reports errors (status $rc)" >&2
    return 1
  fi
}

test_deb_depends_on_the_linked_libraries() {
  local deb depends
  deb=$(deb_file) || return 1
  depends=$(dpkg-deb -f "$deb" Depends)
  if ! grep -q 'libyaml' <<<"$depends" || ! grep -q 'libutf8proc' <<<"$depends"; then
    echo "    Depends: $depends" >&2
    return 1
  fi
}

test_deb_binary_runs() {
  local deb
  deb=$(deb_file) || return 1
  dpkg-deb -x "$deb" "$ROOTFS" || return 1
  runs_in_repo "$ROOTFS/usr/bin/marlix"
}

# ---------------------------------------------------------------------------

setup_failed=""
if ! cmake --install "$BUILD" --prefix "$PREFIX" >"$TOP/install.log" 2>&1; then
  setup_failed+=" install"
  cat "$TOP/install.log" >&2
fi
mkdir -p "$DEBDIR"
if ! (cd "$BUILD" && cpack -G DEB -B "$DEBDIR") >"$TOP/cpack.log" 2>&1; then
  setup_failed+=" cpack"
  cat "$TOP/cpack.log" >&2
fi
[[ -z $setup_failed ]] || echo "setup failed:$setup_failed" >&2

run_tests --failures
