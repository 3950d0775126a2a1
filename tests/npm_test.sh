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
#   bash tests/npm_test.sh OUTDIR
#
# Needs node, npm and npx, and qemu-aarch64-static for the arm64 package.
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
for tool in node npm npx qemu-aarch64-static; do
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
trap 'rm -rf "$TOP"' EXIT
# Offline: an empty cache, and a registry on a port where nothing listens.
export npm_config_cache=$TOP/npm-cache npm_config_offline=true \
  npm_config_registry=http://127.0.0.1:9/ npm_config_audit=false npm_config_fund=false \
  npm_config_update_notifier=false npm_config_loglevel=error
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
# signal sent to the launcher reaches the binary. The run is held on a FIFO
# in place of api/openapi.yaml, which marlix opens and waits on.
test_launcher_ends_by_the_binarys_signal() {
  local repo=$TOP/sigshop launcher child sig want i status
  mkdir -p "$repo/api" "$repo/web/src/api" && : >"$repo/go.mod" && mkfifo "$repo/api/openapi.yaml"
  launcher=$WEB/web/node_modules/.bin/marlix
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
  expect 1 "" "marlix: the package @marlix/linux-arm64, which holds the binary for linux-arm64, is not installed (npm leaves it out with --omit=optional or --no-optional): install marlix again with its optional dependencies" \
    as_platform linux arm64 -check || return 1
  expect 1 "" "marlix: the package @marlix/wasm32, which holds the binary for darwin-arm64, is not installed (npm leaves it out with --omit=optional or --no-optional): install marlix again with its optional dependencies" \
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
  [[ $out == *"ARM aarch64"* && $out == *"statically linked"* ]] || return 1
  mkdir -p "$repo" && cp -R "$DEMO/." "$repo"
  expect 0 "check ok: $repo/web/src/api/dict.ts" "" \
    in_dir "$repo" qemu-aarch64-static "$dir/package/bin/marlix" -check
}

# ---------------------------------------------------------------------------

if ! front_end "$WEB" web; then
  echo "setup failed: the packages do not install" >&2
fi
run_tests
