#!/usr/bin/env bash
# shellcheck disable=SC2317  # the test_ functions are called by name
# The Go wrapper that users copy to tools/marlix/main.go (shipped as
# docs/integration/tools/marlix/main.go), run with the real Go toolchain in
# throw-away repositories: `go run ./tools/marlix ARGS` must leave the same
# module and print the same lines as `marlix ARGS`, except what `go run`
# itself does to a failure (status 1 and a line "exit status N").
#
#   bash tests/integration/go_wrapper_test.sh /path/to/marlix
#
# Needs `go` (Debian's golang-go). Runs offline: no module proxy, a
# temporary GOPATH and build cache; the wrapper needs only the standard
# library.
set -uo pipefail
# shellcheck source=tests/integration/lib.sh
source "$(dirname "$0")/lib.sh"

if [[ ${1-} != --case ]]; then
  setup_run go:golang-go -- "$@"
  export GOPATH=$TOP/gopath GOCACHE=$TOP/gocache GOPROXY=off GOFLAGS=-mod=mod \
    GOSUMDB=off GOENV=off GOWORK=off GOTOOLCHAIN=local GOTELEMETRY=off \
    GO111MODULE=on CGO_ENABLED=0
  unset MARLIX
fi

WRAPPER=$SOURCE_DIR/docs/integration/tools/marlix/main.go

# new_repo: a repository in $CASE_DIR/shop (module example.com/shop) with the
# wrapper in tools/marlix and a two-code dictionary; sets R.
new_repo() {
  R=$CASE_DIR/shop
  mkdir -p "$R/api" "$R/web/src/api" "$R/tools/marlix"
  printf 'module example.com/shop\n\ngo 1.19\n' >"$R/go.mod"
  cp "$WRAPPER" "$R/tools/marlix/main.go"
  printf '%s\n' 'openapi: 3.0.3' 'x-yav-dict:' '  "E2": 二' '  "E1": 一' >"$R/api/openapi.yaml"
}

# module_state: the module's bytes, or "(none)".
module_state() {
  if [[ -e $R/web/src/api/dict.ts ]]; then
    od -An -c "$R/web/src/api/dict.ts"
  else
    echo "(none)"
  fi
}

# same_as_marlix DIR PACKAGE ARGS...: from $R/DIR, runs `marlix ARGS` and,
# on the same files, `go run PACKAGE ARGS`; both must print the same lines
# and leave the same module, and go run's status must be marlix's (0) or 1
# with the line "exit status N" after marlix's message. Leaves the files as
# the runs did; sets RC to marlix's status.
same_as_marlix() {
  local dir=$1 pkg=$2 out err rc module
  shift 2
  rm -rf "$CASE_DIR/saved" && cp -a "$R/web/src/api" "$CASE_DIR/saved"
  capture -C "$R/$dir" marlix "$@"
  out=$OUT err=$ERR rc=$RC module=$(module_state)
  rm -rf "$R/web/src/api" && cp -a "$CASE_DIR/saved" "$R/web/src/api"
  capture -C "$R/$dir" go run "$pkg" "$@"
  expect_eq "stdout of go run $pkg $*" "$OUT" "$out"
  expect_eq "module after go run $pkg $*" "$(module_state)" "$module"
  if ((rc == 0)); then
    expect_eq "stderr of go run $pkg $*" "$ERR" "$err"
    expect_eq "status of go run $pkg $*" "$RC" 0
  else
    expect_eq "stderr of go run $pkg $*" "$ERR" "$err"$'\n'"exit status $rc"
    expect_eq "status of go run $pkg $*" "$RC" 1
  fi
  RC=$rc
}

test_write_and_check_from_the_root() {
  new_repo
  same_as_marlix . ./tools/marlix
  expect_eq status "$RC" 0
  same_as_marlix . ./tools/marlix -check
  expect_eq status "$RC" 0
  grep -qxF "  'E1': '一'," "$R/web/src/api/dict.ts"
  # A code added but not regenerated: the check fails through the wrapper.
  printf '  "E3": 三\n' >>"$R/api/openapi.yaml"
  same_as_marlix . ./tools/marlix -check
  expect_eq status "$RC" 1
  same_as_marlix . ./tools/marlix --check=true
  expect_eq status "$RC" 1
  # "check" without its dash ends the options: a write, as with marlix.
  same_as_marlix . ./tools/marlix check
  expect_eq status "$RC" 0
  grep -qxF "  'E3': '三'," "$R/web/src/api/dict.ts"
  same_as_marlix . ./tools/marlix -check
  expect_eq status "$RC" 0
}

test_failures_keep_the_message_and_go_run_gives_1() {
  new_repo
  same_as_marlix . ./tools/marlix -x
  expect_eq status "$RC" 2
  same_as_marlix . ./tools/marlix -check=yes
  expect_eq status "$RC" 2
  same_as_marlix . ./tools/marlix -h
  expect_eq status "$RC" 0
  [[ $ERR == "Usage of marlix:"* ]]
  # The check before the module was ever written.
  same_as_marlix . ./tools/marlix -check
  expect_eq status "$RC" 1
  printf 'x-yav-dict:\n\t"E1": 一\n' >"$R/api/openapi.yaml"
  same_as_marlix . ./tools/marlix
  expect_eq status "$RC" 1
  printf 'x-yav-dict:\n  "E1": 一\n' >"$R/api/openapi.yaml"
  rm -r "$R/web/src/api"
  capture -C "$R" go run ./tools/marlix
  expect_eq stderr "$ERR" "marlix: open $R/web/src/api/dict.ts: no such file or directory"$'\n'"exit status 1"
  expect_eq status "$RC" 1
}

test_module_path_form_from_below_the_root() {
  new_repo
  same_as_marlix web example.com/shop/tools/marlix
  expect_eq status "$RC" 0
  same_as_marlix web/src/api example.com/shop/tools/marlix -check
  expect_eq status "$RC" 0
  printf '  "E3": 三\n' >>"$R/api/openapi.yaml"
  same_as_marlix web example.com/shop/tools/marlix -check
  expect_eq status "$RC" 1
  # The relative form names a directory below the current one, so from
  # web/ it finds no package; nothing runs.
  cp "$R/web/src/api/dict.ts" "$CASE_DIR/before.ts"
  capture -C "$R/web" go run ./tools/marlix
  expect_eq status "$RC" 1
  [[ -z $OUT && $ERR == *tools/marlix* && $ERR != *generated* ]]
  cmp "$CASE_DIR/before.ts" "$R/web/src/api/dict.ts"
}

test_built_wrapper_passes_the_status_through() {
  new_repo
  (cd "$R" && go build -o bin/marlix ./tools/marlix)
  local args
  for args in "" "-check" "-x" "-check=maybe" "-h"; do
    # shellcheck disable=SC2086  # the words of $args are the arguments
    capture -C "$R/web" marlix $args
    local out=$OUT err=$ERR rc=$RC
    # shellcheck disable=SC2086
    capture -C "$R/web" ../bin/marlix $args
    expect_eq "stdout of bin/marlix $args" "$OUT" "$out"
    expect_eq "stderr of bin/marlix $args" "$ERR" "$err"
    expect_eq "status of bin/marlix $args" "$RC" "$rc"
  done
  # The last check ran after the write, so it passed; a stale module is 1.
  printf '  "E3": 三\n' >>"$R/api/openapi.yaml"
  capture -C "$R" bin/marlix -check
  expect_eq status "$RC" 1
  capture -C "$R" bin/marlix -nope
  expect_eq status "$RC" 2
}

test_wrapper_without_marlix_on_path() {
  new_repo
  local marlix
  marlix=$(command -v marlix)
  # A PATH with go and nothing else.
  mkdir "$CASE_DIR/go-only"
  ln -s "$(command -v go)" "$CASE_DIR/go-only/go"
  capture -C "$R" env PATH="$CASE_DIR/go-only" go run ./tools/marlix
  expect_eq stderr "$ERR" $'tools/marlix: exec: "marlix": executable file not found in $PATH: install marlix first\nexit status 1'
  expect_eq status "$RC" 1
  [[ ! -e $R/web/src/api/dict.ts ]]
  # MARLIX names the binary instead.
  capture -C "$R" env PATH="$CASE_DIR/go-only" MARLIX="$marlix" go run ./tools/marlix
  expect_eq stdout "$OUT" "generated: $R/web/src/api/dict.ts 2 codes"
  expect_eq status "$RC" 0
}

run_cases "$@"
