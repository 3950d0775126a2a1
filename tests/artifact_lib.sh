# shellcheck shell=bash
# Helpers shared by the suites that try the release files
# (tests/release_test.sh, tests/npm_test.sh, and run_tests for
# tests/packaging_test.sh). They use TOP, a scratch directory, and DEMO, the
# demo repository, which the suite sets first.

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

# run_tests [--failures]: runs every function named test_*, each with its
# standard error in $TOP/log shown after it (with --failures, only after a
# test that failed), and prints the counts; the status is 1 if any failed.
run_tests() {
  local t passed=0 failed=0 all=1
  [[ ${1-} == --failures ]] && all=0
  for t in $(compgen -A function test_); do
    if "$t" 2>"$TOP/log"; then
      passed=$((passed + 1))
      ((all)) || continue
    else
      failed=$((failed + 1))
      echo "FAIL: $t" >&2
    fi
    cat "$TOP/log" >&2
  done
  echo "$passed passed, $failed failed"
  return $((failed > 0))
}
