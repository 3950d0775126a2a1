# shellcheck shell=bash disable=SC2034  # OUT, ERR, RC, SOURCE_DIR are for the scripts
# Shared by the integration tests (tests/integration/*_test.sh), which try
# the files and commands that users copy into their repositories with the
# real tools. A test script sources this file, defines test_* functions and
# ends with `run_cases "$@"`:
#
#   bash X_test.sh ARGS...              every test_ function, each in its own
#                                       bash process, then "N passed, N failed"
#   bash X_test.sh --case NAME ARGS...  one of them (how the first form runs
#                                       each case)
#
# Within a case `set -e` holds: the first failing command ends it, and the
# ERR trap prints that line and the calls that led there. Every case starts
# in a fresh empty directory, $CASE_DIR. $TOP is the run's own temporary
# directory, shared by the cases and removed at the end; whatever a script
# prepares once for all cases (an npm install, a Go cache) lives there and
# reaches the cases through exported variables.

INTEGRATION_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE_DIR=$(cd "$INTEGRATION_DIR/../.." && pwd)

# Prints the failing line and the calls that led to it, innermost first.
on_err() {
  local i line
  for ((i = 0; i < ${#FUNCNAME[@]} - 2; i++)); do
    line=$(sed -n "${BASH_LINENO[i]}s/^ *//p" "${BASH_SOURCE[i + 1]}")
    echo "    line ${BASH_LINENO[i]} (${FUNCNAME[i + 1]}): $line" >&2
  done
}

# absolute PATH: PATH made absolute against the current directory.
absolute() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$PWD/$1" ;;
  esac
}

# expect_eq WHAT ACTUAL EXPECTED: fails, showing both, unless they are equal.
expect_eq() {
  if [[ $2 != "$3" ]]; then
    printf '    %s differs\n    --- expected\n%s\n    --- actual\n%s\n' "$1" "$3" "$2" >&2
    return 1
  fi
}

# refute COMMAND...: fails when COMMAND succeeds (a bare `! COMMAND` would
# not end the case under set -e).
refute() {
  if "$@"; then
    echo "    should have failed: $*" >&2
    return 1
  fi
}

# capture [-C DIR] COMMAND...: runs it (in DIR); sets OUT, ERR (its standard
# output and error, without the final line feeds) and RC (its exit status).
capture() {
  local dir=. rc=0
  if [[ $1 == -C ]]; then
    dir=$2
    shift 2
  fi
  (cd "$dir" && "$@") >"$CASE_DIR/.out" 2>"$CASE_DIR/.err" || rc=$?
  OUT=$(cat "$CASE_DIR/.out")
  ERR=$(cat "$CASE_DIR/.err")
  RC=$rc
}

# run_cases "$@": see the top of this file.
run_cases() {
  local self t passed=0 failed=0
  self=$(absolute "$0")
  if [[ ${1-} == --case ]]; then
    set -Eeuo pipefail
    trap on_err ERR
    CASE_DIR=$TOP/$2
    cd "$CASE_DIR"
    "$2"
    return
  fi
  for t in $(compgen -A function test_); do
    mkdir "$TOP/$t"
    if bash "$self" --case "$t" "$@" 2>"$TOP/$t.log"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAIL: $t" >&2
      cat "$TOP/$t.log" >&2
    fi
    rm -rf "${TOP:?}/$t"
  done
  echo "$passed passed, $failed failed"
  return $((failed > 0))
}

# start_run: makes and exports $TOP, removed when this process ends. A script
# calls it once, before run_cases, unless it was started with --case.
start_run() {
  TOP=$(mktemp -d)
  TOP=$(cd "$TOP" && pwd -P)
  export TOP
  trap 'rm -rf "$TOP"' EXIT
  trap 'exit 130' INT TERM
}

# setup_run [COMMAND[:PACKAGE]]... -- ARGS...: what a script does once, in
# its first process. ARGS are the script's own arguments, which must be the
# path of an executable marlix, else the usage line; each COMMAND must be
# installed, else a line naming the Debian PACKAGE (when given). Then
# start_run, and marlix is found on PATH ($TOP/bin), as an installed one
# would be.
setup_run() {
  local need name
  local -a needs=()
  while (($#)) && [[ $1 != -- ]]; do
    needs+=("$1")
    shift
  done
  shift
  if (($# != 1)) || [[ ! -x $1 ]]; then
    echo "usage: $0 /path/to/marlix" >&2
    exit 2
  fi
  name=$(basename "$0" .sh)
  for need in "${needs[@]}"; do
    if ! command -v "${need%%:*}" >/dev/null; then
      if [[ $need == *:* ]]; then
        echo "$name: ${need%%:*} is not installed (Debian: ${need#*:})" >&2
      else
        echo "$name: $need is not installed" >&2
      fi
      exit 2
    fi
  done
  start_run
  mkdir "$TOP/bin"
  ln -s "$(absolute "$1")" "$TOP/bin/marlix"
  export PATH=$TOP/bin:$PATH
}

# git_env: no user or system git configuration reaches the repositories the
# cases make, and commits need no configured identity.
git_env() {
  export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 \
    GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org \
    GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
}
