#!/usr/bin/env bash
# shellcheck disable=SC2317  # the test_ functions are called by name
# docs/integration/ci-check.sh, the CI step users copy, run in throw-away git
# repositories: an up-to-date module passes; a stale one fails with the
# difference; a working copy that differs only in CR LF line ends or a
# byte-order mark fails with that explanation and the .gitattributes remedy
# (which is then shown to work); codes whose display text is <nil> are
# listed as a warning, and so is a $ref code; a missing dictionary is
# explained by the codes that are not text.
#
#   bash tests/integration/ci_check_test.sh /path/to/marlix
set -uo pipefail
# shellcheck source=tests/integration/lib.sh
source "$(dirname "$0")/lib.sh"

if [[ ${1-} != --case ]]; then
  setup_run git -- "$@"
  git_env
  unset MARLIX
fi

SCRIPT=$SOURCE_DIR/docs/integration/ci-check.sh
MISMATCH="marlix: dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交"
STALE="web/src/api/dict.ts is out of date: run marlix (or go run ./tools/marlix) and commit the result"

# new_repo: a git repository in $CASE_DIR/shop with a two-code dictionary
# and its module, committed; sets R and M (the module's path).
new_repo() {
  R=$CASE_DIR/shop
  M=$R/web/src/api/dict.ts
  mkdir -p "$R/api" "$R/web/src/api" "$R/scripts"
  printf 'module example.com/shop\n\ngo 1.19\n' >"$R/go.mod"
  printf '%s\n' 'openapi: 3.0.3' 'x-yav-dict:' '  "E2": 二' '  "E1": 一' >"$R/api/openapi.yaml"
  cp "$SCRIPT" "$R/scripts/ci-check.sh"
  git -C "$R" init -q
  (cd "$R" && marlix >/dev/null)
  git -C "$R" add -A
  git -C "$R" commit -qm init
}

# ci_check [DIR]: runs the step from $R/DIR.
ci_check() {
  capture -C "$R/${1-.}" bash "$R/scripts/ci-check.sh"
}

test_up_to_date_module_passes_quietly() {
  new_repo
  ci_check web/src
  expect_eq stdout "$OUT" "check ok: $M"
  expect_eq stderr "$ERR" ""
  expect_eq status "$RC" 0
}

test_stale_module_fails_with_the_difference() {
  new_repo
  printf '  "E3": 三\n' >>"$R/api/openapi.yaml"
  ci_check web
  expect_eq status "$RC" 1
  [[ $OUT == "generated: $M 3 codes"$'\n'"diff --git a/web/src/api/dict.ts b/web/src/api/dict.ts"* ]]
  grep -qxF "+  'E3': '三'," <<<"$OUT"
  expect_eq stderr "$ERR" "$MISMATCH"$'\n'"regenerating to show the difference:"$'\n'"$STALE"
  # The work tree holds the module to commit, and then the step passes.
  git -C "$R" commit -qam regenerate
  ci_check
  expect_eq status "$RC" 0
}

test_untracked_module_is_named() {
  new_repo
  git -C "$R" rm -q --cached web/src/api/dict.ts
  printf '  "E3": 三\n' >>"$R/api/openapi.yaml"
  ci_check
  expect_eq status "$RC" 1
  expect_eq stderr "$ERR" "$MISMATCH"$'\n'"regenerating to show the difference:"$'\n'"$M is not tracked by git: generate it with marlix and commit it"$'\n'"$STALE"
}

# No usable dictionary: marlix's message, then the codes that are not text
# with their lines, the same lines the README's troubleshooting command
# prints; nothing is regenerated.
test_no_dictionary_lists_the_codes_that_are_not_text() {
  new_repo
  printf '%s\n' 'openapi: 3.0.3' 'x-yav-dict:' '  10001: 参数错误' '  "10002": 未登录' \
    '  true: 是' '  E_QUOTA: 配额已用完' 'paths: {}' >"$R/api/openapi.yaml"
  cp "$M" "$CASE_DIR/before"
  ci_check web/src/api
  expect_eq stdout "$OUT" ""
  expect_eq stderr "$ERR" "marlix: openapi.yaml 缺 x-yav-dict 字典节"$'\n'"these codes in x-yav-dict of $R/api/openapi.yaml are not text (quote them, e.g. \"10001\":):"$'\n'"3:   10001: 参数错误"$'\n'"5:   true: 是"
  expect_eq status "$RC" 1
  cmp "$CASE_DIR/before" "$M"
  # An empty table has no such code: the message says where else to look.
  printf '%s\n' 'openapi: 3.0.3' 'x-yav-dict: {}' >"$R/api/openapi.yaml"
  ci_check
  expect_eq stderr "$ERR" "marlix: openapi.yaml 缺 x-yav-dict 字典节"$'\n'"no code in x-yav-dict looks unquoted: the key may be missing, misspelt, indented or empty; see Troubleshooting in the marlix README"
  expect_eq status "$RC" 1
}

test_other_failures_end_with_marlix_message_alone() {
  new_repo
  printf 'x-yav-dict:\n  "E1": [\n' >"$R/api/openapi.yaml"
  cp "$M" "$CASE_DIR/before"
  ci_check
  expect_eq stdout "$OUT" ""
  [[ $ERR == "marlix: yaml: "* && $ERR != *$'\n'* ]]
  expect_eq status "$RC" 1
  cmp "$CASE_DIR/before" "$M"
}

# x-yav-dict: {$ref: ...} is a one-code table to marlix, and passes: the
# step says what happened.
# shellcheck disable=SC2016  # $ref is the text itself
test_a_ref_in_the_dictionary_is_a_warning() {
  new_repo
  printf '%s\n' 'openapi: 3.0.3' 'x-yav-dict:' "  \$ref: './dict.yaml'" >"$R/api/openapi.yaml"
  (cd "$R" && marlix >/dev/null)
  git -C "$R" commit -qam ref
  ci_check
  expect_eq stdout "$OUT" "check ok: $M"
  expect_eq stderr "$ERR" 'warning: x-yav-dict holds a code $ref: marlix does not follow references, so the table is not in the module; write the codes into x-yav-dict of api/openapi.yaml itself (or bundle the document into it)'
  expect_eq status "$RC" 0
}

test_run_by_sh_asks_for_bash() {
  new_repo
  capture -C "$R" sh "$R/scripts/ci-check.sh"
  expect_eq stderr "$ERR" "ci-check.sh needs bash: run it as bash ci-check.sh"
  expect_eq status "$RC" 1
}

test_hand_edited_working_copy_shows_what_changed() {
  new_repo
  sed -i 's/一/壹/' "$M"
  ci_check
  expect_eq status "$RC" 1
  [[ $ERR == *"the committed module is up to date, but its working copy had been changed"* ]]
  [[ $ERR == *"-  'E1': '壹',"*"+  'E1': '一',"* ]]
  git -C "$R" diff --quiet
}

# A checkout with core.autocrlf=true turns the LF module into CR LF; git
# shows no difference, and the step says what happened. The .gitattributes
# line it gives makes the next checkout LF, and the step passes.
test_crlf_checkout_is_explained_and_gitattributes_fixes_it() {
  new_repo
  git -C "$R" config core.autocrlf true
  rm "$M"
  git -C "$R" checkout -- web/src/api/dict.ts
  LC_ALL=C grep -q $'\r$' "$M"
  git -C "$R" diff --quiet
  ci_check
  expect_eq status "$RC" 1
  [[ $ERR == "$MISMATCH"$'\n'"regenerating to show the difference:"$'\n'"$M differs from what marlix writes only in CR LF line ends: its text is up to date."* ]]
  [[ $ERR == *$'\n'"  web/src/api/dict.ts text eol=lf linguist-generated=true"$'\n'* ]]
  [[ $ERR == *"Here git config core.autocrlf is true."$'\n'"Here git check-attr gives: $M: eol: unspecified" ]]
  [[ $ERR != *"$STALE"* ]]

  grep -v '^#' "$SOURCE_DIR/docs/integration/gitattributes.example" >"$R/.gitattributes"
  git -C "$R" add .gitattributes
  git -C "$R" commit -qm 'module at LF'
  rm "$M"
  git -C "$R" checkout -- web/src/api/dict.ts
  refute env LC_ALL=C grep -q $'\r' "$M"
  ci_check
  expect_eq stdout "$OUT" "check ok: $M"
  expect_eq status "$RC" 0
}

test_byte_order_mark_is_explained() {
  new_repo
  { printf '\357\273\277'; cat "$M"; } >"$CASE_DIR/bom" && cp "$CASE_DIR/bom" "$M"
  ci_check
  expect_eq status "$RC" 1
  [[ $ERR == *"$M differs from what marlix writes only in a byte-order mark: its text is up to date."* ]]
  { printf '\357\273\277'; sed 's/$/\r/' "$M"; } >"$M.new" && mv "$M.new" "$M"
  ci_check
  [[ $ERR == *"only in CR LF line ends and a byte-order mark: its text is up to date."* ]]
  expect_eq status "$RC" 1
}

test_nil_texts_are_a_warning() {
  new_repo
  printf '%s\n' 'x-yav-dict:' '  "E1": 一' '  "E_EMPTY":' '  "E_NULL": ~' '  __proto__: null' \
    '  "E_TEXT": "<nil> is fine inside"' >"$R/api/openapi.yaml"
  (cd "$R" && marlix >/dev/null)
  git -C "$R" commit -qam nil
  ci_check
  expect_eq stdout "$OUT" "check ok: $M"
  expect_eq stderr "$ERR" "warning: these codes have the display text <nil> (an empty or null value in x-yav-dict), which the page would show:"$'\n'"  E_EMPTY"$'\n'"  E_NULL"$'\n'"  __proto__"
  expect_eq status "$RC" 0
  # On a stale module too, after the regeneration.
  printf '  "E_MORE": null\n' >>"$R/api/openapi.yaml"
  ci_check
  expect_eq status "$RC" 1
  [[ $ERR == *$'\n'"  E_MORE"$'\n'* ]]
}

test_a_check_that_does_not_say_ok_fails() {
  new_repo
  # A wrong MARLIX that exits 0 without checking anything.
  capture -C "$R" env MARLIX=true bash "$R/scripts/ci-check.sh"
  expect_eq stderr "$ERR" 'true -check did not print "check ok: ...": is MARLIX the marlix binary?'
  expect_eq status "$RC" 1
}

run_cases "$@"
