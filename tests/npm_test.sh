#!/usr/bin/env bash
# The test_ functions are called by name (compgen), which shellcheck cannot see.
# shellcheck disable=SC2317
# npm package tests: installs the packed packages that scripts/release.sh
# made (marlix and @marlix/linux-x64) into throw-away front ends, offline
# (an empty cache and a registry that cannot be reached: nothing comes from
# the network), and runs marlix through them as a front-end team would:
# npx, npm scripts, from web/ and below it, with package.json in web/ or at
# the repository root. Exact output and statuses are compared with the
# binary's own; the launcher's own cases (an unknown platform, a missing
# binary package, signals) are tried too.
#
# Then the paths of the README, with npm, pnpm, yarn 1 and yarn 4 (installed
# from the npm registry into the scratch directory, at the versions pinned
# in tests/npm/package-lock.json): for each, with $MARLIX_RELEASES a URL (a
# local HTTP server over OUTDIR) and tarballs committed under vendor/marlix/,
# a first clone installs, generates, commits and checks, and a second clone
# at another path installs from the lock file alone and checks, and runs the
# git hook and the pre-commit hooks with no marlix on PATH.
#
#   bash tests/npm_test.sh OUTDIR
#
# Needs node, npm and npx, python3, git, pre-commit, and qemu-aarch64-static
# for the arm64 package. NPM_TEST_TIMES=1 prints every step of those paths
# with its time.
set -uo pipefail

if (($# != 1)) || [[ ! -f $1/SHA256SUMS ]]; then
  echo "usage: $0 OUTDIR (made by scripts/release.sh)" >&2
  exit 2
fi
OUTDIR=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
DEMO=$SRC/demo
VERSION=$(sed -n 's/^project(marlix VERSION \([0-9.]*\) .*/\1/p' "$SRC/CMakeLists.txt")
LAUNCHER_TGZ=$OUTDIR/marlix-$VERSION.tgz
X64_TGZ=$OUTDIR/marlix-linux-x64-$VERSION.tgz
ARM64_TGZ=$OUTDIR/marlix-linux-arm64-$VERSION.tgz
WASM_TGZ=$OUTDIR/marlix-wasm32-$VERSION.tgz
MISMATCH="marlix: dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交"
for tool in node npm npx python3 git pre-commit qemu-aarch64-static; do
  if ! command -v "$tool" >/dev/null; then
    echo "npm_test: $tool is not installed" >&2
    exit 2
  fi
done
if [[ $(node -p 'process.platform + "-" + process.arch') != linux-x64 ]]; then
  echo "npm_test: runs on linux-x64, not $(node -p 'process.platform + "-" + process.arch')" >&2
  exit 2
fi

export LC_ALL=C.UTF-8
TOP=$(mktemp -d)
TOP=$(cd "$TOP" && pwd -P)
SERVER=
trap '[[ -z $SERVER ]] || kill "$SERVER"; rm -rf "$TOP"' EXIT
REGISTRY=$(npm config get registry)
# Every package manager's caches, stores and settings in the scratch
# directory: a home of its own.
mkdir "$TOP/home"
export HOME=$TOP/home XDG_CONFIG_HOME=$TOP/home/.config XDG_CACHE_HOME=$TOP/home/.cache \
  XDG_DATA_HOME=$TOP/home/.local/share XDG_STATE_HOME=$TOP/home/.local/state
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid GIT_COMMITTER_NAME=t \
  GIT_COMMITTER_EMAIL=t@example.invalid GIT_CONFIG_NOSYSTEM=1
# Offline: an empty cache, and a registry on a port where nothing listens.
export npm_config_cache=$TOP/npm-cache npm_config_offline=true \
  npm_config_registry=http://127.0.0.1:9/ npm_config_audit=false npm_config_fund=false \
  npm_config_update_notifier=false npm_config_loglevel=error
# pnpm, yarn 1 and yarn 4 likewise: no registry, their stores in TOP.
export pnpm_config_registry=http://127.0.0.1:9/ pnpm_config_store_dir=$TOP/pnpm-store \
  YARN_REGISTRY=http://127.0.0.1:9/ YARN_CACHE_FOLDER=$TOP/yarn-cache YARN_IGNORE_PATH=1 \
  YARN_NPM_REGISTRY_SERVER=http://127.0.0.1:9 YARN_GLOBAL_FOLDER=$TOP/berry \
  YARN_ENABLE_TELEMETRY=0 YARN_UNSAFE_HTTP_WHITELIST=127.0.0.1 YARN_ENABLE_PROGRESS_BARS=0 \
  YARN_HTTP_RETRY=0 \
  PRE_COMMIT_HOME=$TOP/pre-commit
USAGE=$(printf '%s\n' "Usage of marlix:" "  -check" $'    \t仅校验生成物一致,不写文件')

# expect, in_dir and codes.
# shellcheck source=tests/artifact_lib.sh
. "$SRC/tests/artifact_lib.sh"

# front_end DIR TOOLING [NPM_INSTALL_ARG...]: a copy of demo/ without its module, with the npm
# project in DIR/TOOLING (web or .) holding two scripts, and marlix
# installed there from the tarballs as the README says: the platform
# packages named by overrides (so that the lock file holds both), then the
# package marlix.
front_end() {
  local repo=$1 tooling=$2
  shift 2
  mkdir -p "$repo" && cp -R "$DEMO/." "$repo" && rm "$repo/web/src/api/dict.ts" || return 1
  rm -rf "$repo/web/node_modules" "$repo/web/package.json" "$repo/web/package-lock.json"
  mkdir -p "$repo/web/src/components"
  cat >"$repo/$tooling/package.json" <<'EOF'
{
  "name": "shop-web",
  "private": true,
  "scripts": {
    "dict": "marlix",
    "dict:check": "marlix -check"
  }
}
EOF
  (cd "$repo/$tooling" &&
    npm pkg set "overrides.@marlix/linux-x64=file:$X64_TGZ" \
      "overrides.@marlix/linux-arm64=file:$ARM64_TGZ" \
      "overrides.@marlix/wasm32=file:$WASM_TGZ" &&
    npm install --save-dev "$@" "$LAUNCHER_TGZ") >"$TOP/npm.log" 2>&1 || {
    echo "    npm install in $repo/$tooling failed:" >&2
    sed 's/^/    /' "$TOP/npm.log" >&2
    return 1
  }
}

# A front end in web/, made once for the cases that only run it; each case
# starts with its module up to date.
WEB=$TOP/shop
M=$WEB/web/src/api/dict.ts
fresh_module() { cp "$DEMO/web/src/api/dict.ts" "$M"; }

# ---------------------------------------------------------------------------

# The packages install offline from the tarballs alone: the launcher, and of
# the platform packages only the one for this machine.
test_packages_install_offline_from_the_tarballs() {
  local nm=$WEB/web/node_modules
  [[ -L $nm/.bin/marlix && -x $nm/@marlix/linux-x64/bin/marlix ]] || return 1
  [[ ! -e $nm/@marlix/linux-arm64 && ! -e $nm/@marlix/wasm32 ]] || return 1
  cmp "$nm/marlix/bin/marlix" "$SRC/npm/marlix/bin/marlix" || return 1
  # Versions: the launcher wants the platform packages of its own version.
  [[ $(node -p "require('$nm/marlix/package.json').optionalDependencies['@marlix/linux-x64']") == "$VERSION" ]] ||
    return 1
  [[ $(node -p "require('$nm/marlix/package.json').optionalDependencies['@marlix/linux-arm64']") == "$VERSION" ]] ||
    return 1
  [[ $(node -p "require('$nm/marlix/package.json').optionalDependencies['@marlix/wasm32']") == "$VERSION" ]] ||
    return 1
  [[ $(node -p "const p = require('$nm/@marlix/linux-x64/package.json'); p.os + ' ' + p.cpu + ' ' + p.version") == "linux x64 $VERSION" ]]
}

# A fresh clone runs npm ci: the lock file has both platform packages, so it
# installs on either machine, and here the x64 one.
test_npm_ci_installs_from_the_lock_file() {
  local clone=$TOP/clone
  mkdir "$clone" && cp "$WEB/web/package.json" "$WEB/web/package-lock.json" "$clone/" || return 1
  [[ $(node -p "Object.keys(require('$clone/package-lock.json').packages).filter(k => k.includes('@marlix/')).sort().join(' ')") == "node_modules/@marlix/linux-arm64 node_modules/@marlix/linux-x64 node_modules/@marlix/wasm32" ]] ||
    return 1
  (cd "$clone" && npm ci) >"$TOP/npm.log" 2>&1 || {
    sed 's/^/    /' "$TOP/npm.log" >&2
    return 1
  }
  [[ -x $clone/node_modules/@marlix/linux-x64/bin/marlix && ! -e $clone/node_modules/@marlix/linux-arm64 ]] ||
    return 1
  # Outside a repository marlix says so, whichever way it is started.
  expect 1 "" "marlix: 未找到仓库根(缺 go.mod)" in_dir "$clone" npx --no-install marlix -h
}

test_npx_writes_and_checks() {
  local n
  n=$(codes)
  rm -f "$M"
  expect 0 "generated: $M $n codes" "" in_dir "$WEB/web" npx marlix || return 1
  cmp "$M" "$DEMO/web/src/api/dict.ts" || return 1
  expect 0 "check ok: $M" "" in_dir "$WEB/web" npx marlix -check || return 1
  expect 0 "check ok: $M" "" in_dir "$WEB/web/src/components" npx marlix -check
}

# Statuses 0, 1 and 2 and the usage text naming the command as typed.
test_npx_passes_statuses_and_usage_through() {
  fresh_module
  expect 0 "" "$USAGE" in_dir "$WEB/web" npx marlix -h || return 1
  expect 2 "" "flag provided but not defined: -x"$'\n'"$USAGE" in_dir "$WEB/web" npx marlix -x ||
    return 1
  expect 0 "generated: $M $(codes) codes" 'marlix: 已忽略参数 "check"(应为 -check)' \
    in_dir "$WEB/web" npx marlix check || return 1
  cp "$M" "$TOP/module"
  echo "// edited" >>"$M"
  expect 1 "" "$MISMATCH" in_dir "$WEB/web" npx marlix -check || return 1
  cp "$TOP/module" "$M"
}

# npm runs a script in the directory of package.json, from wherever below it
# npm was started; its status is the script's (npm's own for a failure: 1).
test_npm_scripts_from_web_and_below() {
  fresh_module
  local dir
  for dir in web web/src/components; do
    expect 0 "check ok: $M" "" in_dir "$WEB/$dir" npm run --silent dict:check || return 1
    expect 0 "generated: $M $(codes) codes" "" in_dir "$WEB/$dir" npm run --silent dict || return 1
  done
  cp "$M" "$TOP/module"
  printf '\n' >>"$M"
  in_dir "$WEB/web/src/components" npm run --silent dict:check >"$TOP/out" 2>"$TOP/err"
  local rc=$?
  cp "$TOP/module" "$M"
  [[ $rc == 1 && ! -s $TOP/out ]] && grep -qxF "$MISMATCH" "$TOP/err"
}

# Tooling at the repository root, beside go.mod.
test_check_with_package_json_at_the_root() {
  local repo=$TOP/rootshop m
  front_end "$repo" . || return 1
  m=$repo/web/src/api/dict.ts
  expect 0 "generated: $m $(codes) codes" "" in_dir "$repo" npx marlix || return 1
  expect 0 "check ok: $m" "" in_dir "$repo" npx marlix -check || return 1
  expect 0 "check ok: $m" "" in_dir "$repo/web/src" npx marlix -check || return 1
  expect 0 "check ok: $m" "" in_dir "$repo" npm run --silent dict:check
}

# The binary sees the caller's environment and working directory: PWD names
# the directory through a symbolic link, and marlix climbs that path.
# shellcheck disable=SC2016  # the bash -c scripts expand their own arguments
test_launcher_passes_environment_and_directory() {
  fresh_module
  ln -s "$WEB" "$TOP/linked"
  expect 0 "check ok: $TOP/linked/web/src/api/dict.ts" "" \
    bash -c 'cd "$1" && exec npx marlix -check' sh "$TOP/linked/web" || return 1
  expect 0 "check ok: $TOP/linked/web/src/api/dict.ts" "" \
    bash -c 'cd "$1" && exec "$2" -check' sh "$TOP/linked/web" "$WEB/web/node_modules/.bin/marlix"
}

# A signal that ends the binary ends the launcher the same way, and a
# signal sent to the launcher reaches the binary. The run is held on a
# terminal in place of api/openapi.yaml, which marlix reads and waits on.
test_launcher_ends_by_the_binarys_signal() {
  local repo=$TOP/sigshop launcher child sig want i status holder tty=
  mkdir -p "$repo/api" "$repo/web/src/api" && : >"$repo/go.mod"
  launcher=$WEB/web/node_modules/.bin/marlix
  # A terminal that never sends a byte keeps the binary reading (a FIFO is
  # refused at once; a terminal is read like any character device). The
  # holder keeps its other end open until the case ends.
  python3 -c 'import os, pty, sys, time
m, s = pty.openpty()
print(os.ttyname(s), flush=True)
time.sleep(600)' >"$TOP/tty" &
  holder=$!
  for ((i = 0; i < 500; i++)); do
    [[ -s $TOP/tty ]] && tty=$(<"$TOP/tty")
    [[ $tty == /dev/* ]] && break
    sleep 0.01
  done
  ln -s "$tty" "$repo/api/openapi.yaml"
  sigshop_case "$launcher" "$repo"
  status=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  return "$status"
}

sigshop_case() {
  local launcher=$1 repo=$2 child sig want i status
  for sig in TERM HUP KILL; do
    (cd "$repo" && exec "$launcher" -check) >/dev/null 2>"$TOP/err" &
    local pid=$!
    child=
    for ((i = 0; i < 500; i++)); do
      child=$(pgrep -P "$pid" -x marlix) && break
      sleep 0.01
    done
    [[ -n $child ]] || {
      kill -KILL "$pid"
      echo "    the binary never started" >&2
      return 1
    }
    if [[ $sig == KILL ]]; then
      kill -s KILL "$child" # a signal the launcher cannot forward
    else
      kill -s "$sig" "$pid" # sent to the launcher only
    fi
    wait "$pid" 2>/dev/null # not bash's own line on how the job died
    status=$?
    want=$((128 + $(kill -l "$sig")))
    [[ $status == "$want" && ! -s $TOP/err ]] || {
      echo "    SIG$sig: status $status (want $want), stderr: $(<"$TOP/err")" >&2
      return 1
    }
    ! kill -0 "$child" 2>/dev/null || return 1
  done
}

# Where there is no binary: one line saying what to do instead, status 1.
# The platform is changed for the launcher alone by a preloaded module.
test_launcher_on_a_platform_without_a_binary() {
  local launcher=$WEB/web/node_modules/marlix/bin/marlix
  # as_platform PLATFORM ARCH ARG...: the launcher, run in web/.
  as_platform() {
    printf "Object.defineProperty(process, 'platform', { value: '%s' });\n" "$1" >"$TOP/platform.js"
    printf "Object.defineProperty(process, 'arch', { value: '%s' });\n" "$2" >>"$TOP/platform.js"
    shift 2
    (cd "$WEB/web" && exec node --require "$TOP/platform.js" "$launcher" "$@")
  }
  local none='no prebuilt binary for %s (there are binaries for linux-x64 and linux-arm64): build marlix from source instead, see "Install" in the README (node_modules/marlix/README.md)'
  # shellcheck disable=SC2059
  expect 1 "" "marlix: $(printf "$none" win32-arm64)" as_platform win32 arm64 -check ||
    return 1
  # shellcheck disable=SC2059
  expect 1 "" "marlix: $(printf "$none" linux-riscv64)" as_platform linux riscv64 ||
    return 1
  # linux-arm64 is supported, but its package is not installed here.
  expect 1 "" "$(missing @marlix/linux-arm64 linux-arm64 'npm install --include=optional marlix')" \
    as_platform linux arm64 -check || return 1
  expect 1 "" "$(missing @marlix/wasm32 darwin-arm64 'npm install --include=optional marlix')" \
    as_platform darwin arm64 -check || return 1
  grep -q '^## Install' "$WEB/web/node_modules/marlix/README.md"
}

# macOS (and Windows, whose paths tests/wasm/launcher.test.js covers): npm
# installs the WebAssembly package there (npm's --os and --cpu install as
# on a Mac), which holds marlix.wasm alone, and the launcher runs it through
# node:wasi, with the statuses, output and usage text of the binary. The
# platform is changed for the launcher alone.
test_wasm_package_on_macos() {
  local repo=$TOP/macshop m nm
  front_end "$repo" web --os=darwin --cpu=arm64 || return 1
  m=$repo/web/src/api/dict.ts
  nm=$repo/web/node_modules
  [[ -f $nm/@marlix/wasm32/marlix.wasm && ! -e $nm/@marlix/linux-x64 ]] || return 1
  [[ $(tar -tzf "$WASM_TGZ" | sort | tr '\n' ' ') == "package/marlix.wasm package/package.json " ]] ||
    return 1
  [[ $(node -p "const p = require('$nm/@marlix/wasm32/package.json'); p.os + ' ' + (p.scripts === undefined) + ' ' + p.engines.node") == "darwin,win32 true $(node -p "require('$nm/marlix/package.json').engines.node")" ]] ||
    return 1
  local os
  for os in darwin:arm64 darwin:x64; do
    printf "Object.defineProperty(process, 'platform', { value: '%s' });\n" "${os%:*}" >"$TOP/platform.js"
    printf "Object.defineProperty(process, 'arch', { value: '%s' });\n" "${os#*:}" >>"$TOP/platform.js"
    rm -f "$m"
    expect 0 "generated: $m $(codes) codes" "" \
      in_dir "$repo/web" node --require "$TOP/platform.js" "$nm/.bin/marlix" || return 1
    cmp "$m" "$DEMO/web/src/api/dict.ts" || return 1
    expect 0 "check ok: $m" "" \
      in_dir "$repo/web/src" node --require "$TOP/platform.js" "$nm/.bin/marlix" -check || return 1
    expect 2 "" "flag provided but not defined: -x"$'\n'"$USAGE" \
      in_dir "$repo/web" node --require "$TOP/platform.js" "$nm/.bin/marlix" -x || return 1
    echo "// edited" >>"$m"
    expect 1 "" "$MISMATCH" \
      in_dir "$repo/web" node --require "$TOP/platform.js" "$nm/.bin/marlix" -check || return 1
  done
}

# The arm64 package: its binary, for aarch64, runs the demo under qemu.
test_arm64_package_holds_a_working_binary() {
  local dir=$TOP/arm64 repo=$TOP/armshop out
  mkdir "$dir" && tar -xzf "$ARM64_TGZ" -C "$dir" || return 1
  [[ $(node -p "const p = require('$dir/package/package.json'); p.name + ' ' + p.os + ' ' + p.cpu + ' ' + p.version") == "@marlix/linux-arm64 linux arm64 $VERSION" ]] ||
    return 1
  out=$(file -b "$dir/package/bin/marlix")
  [[ $out == *"ARM aarch64"* && $out == *"static-pie linked"* ]] || return 1
  mkdir -p "$repo" && cp -R "$DEMO/." "$repo"
  expect 0 "check ok: $repo/web/src/api/dict.ts" "" \
    in_dir "$repo" qemu-aarch64-static "$dir/package/bin/marlix" -check
}

# missing PACKAGE PLATFORM COMMAND: the launcher's line for a platform
# package that is not installed, mended by COMMAND.
missing() {
  printf '%s' "marlix: the package $1, which holds the binary for $2, is not installed. Its install was left out without an error: optional dependencies omitted (--omit=optional, --no-optional, --ignore-optional), its download failed or did not match the lock file's integrity, or the lock file was made on another platform without an entry for $1. To fix it, run \`$3\` in the directory of package.json (and commit the lock file if it changed)"
}

# A platform package of another version than the launcher: one line before
# the binary's own output, whose status stays the binary's.
test_launcher_names_a_version_skew() {
  local pkg=$WEB/web/node_modules/@marlix/linux-x64/package.json
  local skew="marlix: the launcher (package marlix) is $VERSION but @marlix/linux-x64 is 0.0.1: running the 0.0.1 binary; install both at one version"
  fresh_module
  cp "$pkg" "$TOP/package.json"
  node -e 'const f = process.argv[1], p = require(f); p.version = "0.0.1";
    require("fs").writeFileSync(f, JSON.stringify(p))' "$pkg"
  expect 0 "check ok: $M" "$skew" in_dir "$WEB/web" npx marlix -check || return 1
  echo "// edited" >>"$M"
  expect 1 "" "$skew"$'\n'"$MISMATCH" in_dir "$WEB/web" npx marlix -check || return 1
  cp "$TOP/package.json" "$pkg"
  fresh_module
  expect 0 "check ok: $M" "" in_dir "$WEB/web" npx marlix -check
}

# The version where a user looks without an option: in the binary's
# strings, and in every package.json, which also says where the sources are.
test_packages_carry_version_and_metadata() {
  local nm=$WEB/web/node_modules p
  # (grep -q would end strings early, and pipefail fail the pipe)
  strings "$nm/@marlix/linux-x64/bin/marlix" | grep -x "marlix $VERSION" >/dev/null || return 1
  for p in marlix @marlix/linux-x64; do
    node -e 'const p = require(process.argv[1]);
      if (!/^git\+https:\/\/.+\.git$/.test(p.repository.url) || !p.homepage ||
          !p.bugs.url || !p.engines.node) process.exit(1)' "$nm/$p/package.json" || return 1
  done
  [[ $(node -p "require('$nm/@marlix/linux-x64/package.json').publishConfig.access") == public ]]
}

# The examples, in the npm package as in the tarball.
test_npm_package_holds_the_examples() {
  local ex=$WEB/web/node_modules/marlix/examples f
  [[ -x $ex/ci-check.sh ]] || return 1
  for f in ci-check.sh tools/marlix/main.go gitattributes.example prettierignore.example \
    web.prettierignore.example eslint.config.example.mjs web.eslint.config.example.mjs; do
    cmp "$ex/$f" "$SRC/docs/integration/$f" || return 1
  done
  cmp "$ex/.pre-commit-hooks.yaml" "$SRC/.pre-commit-hooks.yaml"
}

# ---------------------------------------------------------------------------
# The README's paths, for each package manager.

TOOLS=$TOP/tools
# The commands as a user types them: pnpm, and yarn as yarn 1 or yarn 4
# (MARLIX_YARN), from the pinned packages.
mkdir -p "$TOP/bin"
# shellcheck disable=SC2016  # the scripts expand their own variables
printf '#!/bin/sh\ncase $MARLIX_YARN in\n  1) exec node "%s" "$@" ;;\n  *) exec node "%s" "$@" ;;\nesac\n' \
  "$TOOLS/node_modules/yarn/bin/yarn.js" "$TOOLS/node_modules/@yarnpkg/cli-dist/bin/yarn.js" \
  >"$TOP/bin/yarn"
printf '#!/bin/sh\nexec node "%s" "$@"\n' "$TOOLS/node_modules/pnpm/bin/pnpm.mjs" >"$TOP/bin/pnpm"
chmod +x "$TOP/bin/yarn" "$TOP/bin/pnpm"
# PATH without any marlix: the hooks must find the project's own.
path=
IFS=: read -ra dirs <<<"$PATH"
for d in "${dirs[@]}"; do
  [[ -z $d || -e $d/marlix ]] || path+=$d:
done
export PATH=$TOP/bin:${path%:}

# report_time START NAME: with NPM_TEST_TIMES, NAME and the time since START.
report_time() {
  [[ -z ${NPM_TEST_TIMES-} ]] ||
    awk -v a="$1" -v b="$EPOCHREALTIME" -v c="$2" 'BEGIN { printf "  %6.2fs  %s\n", b - a, c }' >&2
}

# timed CMD...: runs CMD, and reports its time (for expect, of the command
# it runs).
timed() {
  local start=$EPOCHREALTIME rc name="$*"
  "$@"
  rc=$?
  [[ $1 != expect ]] || name="${*:5}"
  report_time "$start" "$name"
  return $rc
}

# step CMD...: runs CMD with its output in $TOP/step.log, and reports its
# time.
step() {
  local start=$EPOCHREALTIME rc
  "$@" >"$TOP/step.log" 2>&1
  rc=$?
  report_time "$start" "$*"
  return $rc
}

# must CMD...: step, which must succeed.
must() {
  step "$@" && return
  echo "    $* failed:" >&2
  sed 's/^/    /' "$TOP/step.log" >&2
  return 1
}

# at DIR CMD...: runs CMD, which may be a function, in DIR.
at() {
  (cd "$1" && shift && "$@")
}

# pm_install PM RELEASES: in the current directory, the README's lines that
# install marlix with PM (npm, pnpm, yarn1, yarn4) from RELEASES.
pm_install() {
  local r=$2 x64=$2/marlix-linux-x64-$VERSION.tgz arm64=$2/marlix-linux-arm64-$VERSION.tgz
  local wasm=$2/marlix-wasm32-$VERSION.tgz
  case $1 in
    npm)
      npm pkg set "overrides.@marlix/linux-x64=$x64" "overrides.@marlix/linux-arm64=$arm64" \
        "overrides.@marlix/wasm32=$wasm" &&
        npm install --save-dev "$r/marlix-$VERSION.tgz"
      ;;
    pnpm)
      printf 'overrides:\n  "@marlix/linux-x64": %s\n  "@marlix/linux-arm64": %s\n  "@marlix/wasm32": %s\n' \
        "$x64" "$arm64" "$wasm" >>pnpm-workspace.yaml &&
        { [[ $r == file:* ]] || echo 'blockExoticSubdeps: false' >>pnpm-workspace.yaml; } &&
        pnpm add --save-dev "$r/marlix-$VERSION.tgz"
      ;;
    yarn1)
      npm pkg set "resolutions.@marlix/linux-x64=$x64" "resolutions.@marlix/linux-arm64=$arm64" \
        "resolutions.@marlix/wasm32=$wasm" &&
        echo '--ignore-platform true' >>.yarnrc &&
        yarn add --dev "$r/marlix-$VERSION.tgz"
      ;;
    yarn4)
      npm pkg set "resolutions.@marlix/linux-x64=$x64" "resolutions.@marlix/linux-arm64=$arm64" \
        "resolutions.@marlix/wasm32=$wasm" &&
        yarn add --dev "marlix@$r/marlix-$VERSION.tgz"
      ;;
  esac
}

# pm_ci PM: the install of a fresh clone, from the lock file alone.
pm_ci() {
  case $1 in
    npm) npm ci ;;
    pnpm) pnpm install --frozen-lockfile ;;
    yarn1) yarn install --frozen-lockfile ;;
    yarn4) yarn install --immutable ;;
  esac
}

# pm_run PM ARG...: marlix, run through PM.
pm_run() {
  local pm=$1
  shift
  case $pm in
    npm) npx --no-install marlix "$@" ;;
    pnpm) pnpm exec marlix "$@" ;;
    yarn1) yarn --silent marlix "$@" ;;
    yarn4) yarn marlix "$@" ;;
  esac
}

# readme_block NAME: the code block after `<!-- npm: NAME -->` in README.md.
readme_block() {
  awk -v marker="<!-- npm: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$SRC/README.md"
}

# A repository with the pre-commit hooks of this one, as pre-commit clones it.
HOOKS=$TOP/hooks-repo

# stale_module REPO: a text of the dictionary changed, the module not.
stale_module() {
  sed -i 's/^\(  "YAV_OK": "\)/\1x/' "$1/api/openapi.yaml"
}

# try_hooks PM CLONE TOOLING: the git hook, then each pre-commit hook,
# refuse a commit whose module is stale and take it once it is regenerated.
try_hooks() {
  local pm=$1 clone=$2 tooling=$3 id
  readme_block git-hook >"$clone/.git/hooks/pre-commit" && chmod +x "$clone/.git/hooks/pre-commit"
  stale_module "$clone"
  ! step in_dir "$clone" git commit -qam stale || return 1
  grep -qxF "$MISMATCH" "$TOP/step.log" || return 1
  must at "$clone/$tooling" pm_run "$pm" || return 1
  must in_dir "$clone" git commit -qam regenerated || return 1
  for id in marlix-npm-check marlix-npm; do
    printf 'repos:\n  - repo: %s\n    rev: %s\n    hooks:\n      - id: %s\n' \
      "$HOOKS" "$(git -C "$HOOKS" rev-parse HEAD)" "$id" >"$clone/.pre-commit-config.yaml"
    git -C "$clone" add .pre-commit-config.yaml
    must in_dir "$clone" pre-commit install -f || return 1
    stale_module "$clone"
    ! step in_dir "$clone" git commit -qam stale || return 1
    if [[ $id == marlix-npm-check ]]; then
      grep -qF "$MISMATCH" "$TOP/step.log" || return 1
      must at "$clone/$tooling" pm_run "$pm" || return 1
    else
      # The hook regenerated the module: stage it and commit again.
      grep -qF "files were modified by this hook" "$TOP/step.log" || return 1
    fi
    must in_dir "$clone" git commit -qam regenerated || return 1
    must at "$clone/$tooling" pm_run "$pm" -check || return 1
  done
}

# try_path PM FORM [TOOLING]: with the releases at a URL (FORM url) or
# committed in vendor/marlix/ (FORM vendor), a first clone installs marlix
# with PM in TOOLING (web, the default, or . for the repository root),
# generates the module, commits and checks; a second clone, elsewhere,
# installs from the lock file alone and checks; the hooks run there.
try_path() {
  local pm=$1 form=$2 tooling=${3:-web} repo clone releases n
  repo=$(mktemp -d "$TOP/$1-$2.XXXX")/shop && clone=$(mktemp -d "$TOP/elsewhere.XXXX")/$1/shop &&
    n=$(codes) || return 1
  LAST_REPO=$repo
  mkdir -p "$repo" && cp -R "$DEMO/." "$repo" && rm -rf "$repo/web/node_modules" \
    "$repo/web/package.json" "$repo/web/package-lock.json" "$repo/web/src/api/dict.ts" ||
    return 1
  printf '{\n  "name": "shop-web",\n  "private": true\n}\n' >"$repo/$tooling/package.json"
  [[ $pm != yarn4 ]] || : >"$repo/$tooling/yarn.lock" # what yarn init leaves
  [[ $tooling == web ]] || echo node_modules/ >"$repo/.gitignore"
  git -C "$repo" init -q || return 1
  if [[ $form == url ]]; then
    releases=$URL
  else
    mkdir -p "$repo/vendor/marlix" &&
      cp "$LAUNCHER_TGZ" "$X64_TGZ" "$ARM64_TGZ" "$WASM_TGZ" "$repo/vendor/marlix/" || return 1
    releases=file:../vendor/marlix
    [[ $tooling == web ]] || releases=file:vendor/marlix
  fi
  [[ -z ${NPM_TEST_TIMES-} ]] || echo "$pm, $form, in $tooling:" >&2
  must at "$repo/$tooling" pm_install "$pm" "$releases" || return 1
  timed expect 0 "generated: $repo/web/src/api/dict.ts $n codes" "" at "$repo/$tooling" pm_run "$pm" ||
    return 1
  must git -C "$repo" add -A && must git -C "$repo" commit -qm marlix || return 1
  timed expect 0 "check ok: $repo/web/src/api/dict.ts" "" at "$repo/$tooling" pm_run "$pm" -check ||
    return 1
  # Nothing of the first clone's path went into the committed files.
  ! git -C "$repo" grep -qF "$repo" || return 1
  must git clone -q "$repo" "$clone" || return 1
  must at "$clone/$tooling" pm_ci "$pm" || return 1
  timed expect 0 "check ok: $clone/web/src/api/dict.ts" "" at "$clone/$tooling" pm_run "$pm" -check ||
    return 1
  # The lock file holds both platform packages.
  [[ $(grep -c 'marlix-linux-\(x64\|arm64\)' "$clone/$tooling/"*lock*) -ge 2 ]] || return 1
  [[ $pm == yarn4 || $form == url ]] || try_hooks "$pm" "$clone" "$tooling"
}

test_paths_with_npm() { try_path npm url && try_path npm vendor && try_path npm vendor .; }
test_paths_with_pnpm() { try_path pnpm url && try_path pnpm vendor; }
test_paths_with_yarn1() { MARLIX_YARN=1 try_path yarn1 url && MARLIX_YARN=1 try_path yarn1 vendor; }
test_paths_with_yarn4() { MARLIX_YARN=4 try_path yarn4 url && MARLIX_YARN=4 try_path yarn4 vendor; }

# A platform package missing for each reason the launcher names, with npm:
# each time the launcher's line, and its command mends it.
test_missing_platform_package_names_causes_and_fix() {
  local repo=$TOP/missing/shop clone=$TOP/missing/clone lock line
  line=$(missing @marlix/linux-x64 linux-x64 'npm install --include=optional marlix')
  local ok="check ok: $clone/web/src/api/dict.ts"
  try_path npm vendor 2>/dev/null && git clone -q "$LAST_REPO" "$clone" || return 1
  # Optional dependencies omitted.
  must in_dir "$clone/web" npm ci --omit=optional || return 1
  expect 1 "" "$line" in_dir "$clone/web" npx --no-install marlix -check || return 1
  must in_dir "$clone/web" npm install --include=optional marlix || return 1
  expect 0 "$ok" "" in_dir "$clone/web" npx --no-install marlix -check || return 1
  # A tarball that does not match the lock file's integrity: npm ci passes.
  cp "$clone/vendor/marlix/marlix-linux-x64-$VERSION.tgz" "$TOP/x64.tgz"
  printf 'x' | dd of="$clone/vendor/marlix/marlix-linux-x64-$VERSION.tgz" bs=1 seek=100 \
    conv=notrunc status=none
  # (npm takes a package whose integrity its cache holds from the cache.)
  must in_dir "$clone/web" env npm_config_cache="$TOP/cold-cache" npm ci || return 1
  expect 1 "" "$line" in_dir "$clone/web" npx --no-install marlix -check || return 1
  cp "$TOP/x64.tgz" "$clone/vendor/marlix/marlix-linux-x64-$VERSION.tgz"
  must in_dir "$clone/web" npm install --include=optional marlix || return 1
  expect 0 "$ok" "" in_dir "$clone/web" npx --no-install marlix -check || return 1
  # A lock file made where this platform's package was not asked for: npm
  # ci passes.
  lock=$clone/web/package-lock.json
  node -e 'const f = process.argv[1], l = require(f);
    delete l.packages["node_modules/@marlix/linux-x64"];
    delete l.packages["node_modules/marlix"].optionalDependencies["@marlix/linux-x64"];
    require("fs").writeFileSync(f, JSON.stringify(l, null, 2) + "\n")' "$lock"
  must in_dir "$clone/web" npm ci || return 1
  expect 1 "" "$line" in_dir "$clone/web" npx --no-install marlix -check || return 1
  must in_dir "$clone/web" npm install --include=optional marlix || return 1
  expect 0 "$ok" "" in_dir "$clone/web" npx --no-install marlix -check || return 1
  grep -qF '"node_modules/@marlix/linux-x64"' "$lock" || return 1
  # Beside pnpm's lock file the launcher names pnpm's command.
  clone=$TOP/missing/pnpm
  try_path pnpm vendor 2>/dev/null && git clone -q "$LAST_REPO" "$clone" &&
    must in_dir "$clone/web" pnpm install --frozen-lockfile --no-optional || return 1
  expect 1 "" "$(missing @marlix/linux-x64 linux-x64 'pnpm install')" \
    in_dir "$clone/web" pnpm exec marlix -check
}

# ---------------------------------------------------------------------------

# pnpm and yarn, from the registry.
mkdir -p "$TOOLS" && cp "$SRC/tests/npm/package.json" "$SRC/tests/npm/package-lock.json" "$TOOLS/"
if ! (cd "$TOOLS" && npm_config_offline=false npm_config_registry=$REGISTRY npm ci \
  --ignore-scripts) >"$TOP/npm.log" 2>&1; then
  sed 's/^/    /' "$TOP/npm.log" >&2
  echo "setup failed: cannot install pnpm and yarn from the npm registry" >&2
  exit 1
fi
mkdir -p "$HOOKS" && cp "$SRC/.pre-commit-hooks.yaml" "$HOOKS/" &&
  git -C "$HOOKS" init -q && git -C "$HOOKS" add -A && git -C "$HOOKS" commit -qm hooks
# The releases at a URL: OUTDIR over HTTP, on a port the kernel picks.
python3 -c '
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$OUTDIR" >"$TOP/port" &
SERVER=$!
for ((i = 0; i < 500; i++)); do
  [[ -s $TOP/port ]] && break
  sleep 0.01
done
URL=http://127.0.0.1:$(<"$TOP/port")
# URLs are fetched; the registry stays out of reach.
export npm_config_offline=false

if ! front_end "$WEB" web; then
  echo "setup failed: the packages do not install" >&2
fi
run_tests
