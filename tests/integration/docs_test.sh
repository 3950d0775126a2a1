#!/usr/bin/env bash
# shellcheck disable=SC2317  # the test_ functions are called by name
# The commands README.md gives users, run on samples that have the fault they
# are for: each code block marked `<!-- tested: NAME -->` is taken from the
# README as it stands and run here, and what it prints is checked. The CI
# recipes must pass on an up-to-date module and fail on a stale one, also
# with the option mistyped as `check`.
#
#   bash tests/integration/docs_test.sh /path/to/marlix
set -uo pipefail
# shellcheck source=tests/integration/lib.sh
source "$(dirname "$0")/lib.sh"

if [[ ${1-} != --case ]]; then
  setup_run -- "$@"
  git_env
fi

README=$SOURCE_DIR/README.md
NO_DICT="marlix: openapi.yaml 缺 x-yav-dict 字典节"

# block NAME: the code block after the line `<!-- tested: NAME -->` in the
# README, without its fences and the indentation of its opening fence.
block() {
  local text
  text=$(awk -v marker="<!-- tested: $1 -->" '
    index($0, marker) { found = 1; next }
    found == 1 && /^[[:space:]]*```/ { match($0, /^[[:space:]]*/); cut = RLENGTH; found = 2; next }
    found == 2 && /^[[:space:]]*```/ { exit }
    found == 2 { print substr($0, cut + 1) }
  ' "$README")
  if [[ -z $text ]]; then
    echo "    README.md has no block marked tested: $1" >&2
    return 1
  fi
  printf '%s\n' "$text"
}

# run_block NAME [DIR]: runs the block in bash from $R/DIR, as typed in an
# interactive shell (a failing command does not stop the ones after it).
run_block() {
  local code
  code=$(block "$1")
  capture -C "$R/${2-.}" bash -c "$code"
}

# run_recipe NAME [MISTYPE]: runs a CI recipe from $R in a shell that stops
# at the first failure, as CI steps do; with MISTYPE, written with `check`
# for `-check`.
run_recipe() {
  local code
  code=$(block "$1")
  if [[ -n ${2-} ]]; then
    code=${code//-check/check}
  fi
  capture -C "$R" bash -e -c "$code"
}

# new_repo [YAML-LINE...]: a repository in $CASE_DIR/shop with this
# document (default: a two-code dictionary) and no web/ yet; sets R and M.
new_repo() {
  R=$CASE_DIR/shop
  M=$R/web/src/api/dict.ts
  rm -rf "$R"
  mkdir -p "$R/api"
  printf 'module example.com/shop\n\ngo 1.19\n' >"$R/go.mod"
  if (($#)); then
    printf '%s\n' "$@" >"$R/api/openapi.yaml"
  else
    printf '%s\n' 'openapi: 3.0.3' 'x-yav-dict:' '  "E2": 二' '  "E1": 一' >"$R/api/openapi.yaml"
  fi
}

# committed_repo: new_repo with its module generated, all of it committed.
committed_repo() {
  new_repo
  mkdir -p "$R/web/src/api"
  (cd "$R" && marlix >/dev/null)
  git -C "$R" init -q
  git -C "$R" add -A
  git -C "$R" commit -qm init
}

make_stale() { printf '  "E3": 三\n' >>"$R/api/openapi.yaml"; }

test_every_marked_block_has_a_test() {
  local name
  while read -r name; do
    grep -qE "(run_block|run_recipe|block) $name([ )]|\$)" "$SOURCE_DIR/tests/integration/docs_test.sh" || {
      echo "    no test runs the README block $name" >&2
      return 1
    }
  done < <(sed -n 's/.*<!-- tested: \([a-z0-9-]*\) -->.*/\1/p' "$README")
}

# The guide repeats the CI recipes; they must be the ones tested here. The
# .gitattributes line is the same in the README, the guide and the example.
test_guide_and_examples_repeat_the_readme() {
  local guide name code line='web/src/api/dict.ts text eol=lf linguist-generated=true'
  guide=$(<"$SOURCE_DIR/docs/USER-GUIDE.md")
  for name in recipe-check recipe-regenerate; do
    code=$(block "$name")
    [[ $guide == *$'```sh\n'"$code"$'\n```'* ]] || {
      echo "    docs/USER-GUIDE.md lacks the README block $name" >&2
      return 1
    }
  done
  grep -qxF "$line" "$README"
  grep -qxF "$line" "$SOURCE_DIR/docs/USER-GUIDE.md"
  expect_eq "gitattributes.example" "$(grep -v '^#' "$SOURCE_DIR/docs/integration/gitattributes.example")" "$line"
}

# ci-check.sh lists the codes that are not text with the README's own
# command, so its log and the troubleshooting section agree.
test_ci_check_runs_the_readme_command_for_codes_that_are_not_text() {
  local code script
  code=$(block unquoted-codes)
  code=${code% api/openapi.yaml}
  script=$(<"$SOURCE_DIR/docs/integration/ci-check.sh")
  [[ $script == *$'\n'"  $code \"\$1\""$'\n'* ]] || {
    echo "    docs/integration/ci-check.sh does not run the README's unquoted-codes command" >&2
    return 1
  }
}

test_first_run() {
  new_repo
  run_block first-run
  expect_eq stdout "$OUT" "generated: $M 2 codes"$'\n'"check ok: $M"
  expect_eq status "$RC" 0
}

test_check_recipe_passes_only_a_real_check() {
  committed_repo
  run_recipe recipe-check
  expect_eq stdout "$OUT" "check ok: $M"
  expect_eq status "$RC" 0
  run_recipe recipe-check mistyped
  [[ $RC != 0 ]]
  make_stale
  run_recipe recipe-check
  expect_eq stderr "$ERR" "marlix: dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交"
  [[ $RC != 0 ]]
  run_recipe recipe-check mistyped
  [[ $RC != 0 ]]
}

# What the warning says: the mistyped check regenerates and succeeds.
test_check_without_dash_regenerates_and_exits_0() {
  committed_repo
  make_stale
  capture -C "$R" marlix check
  expect_eq stdout "$OUT" "generated: $M 3 codes"
  expect_eq stderr "$ERR" 'marlix: 已忽略参数 "check"(应为 -check)'
  expect_eq status "$RC" 0
  grep -qxF "  'E3': '三'," "$M"
}

test_regenerate_recipe_fails_on_stale_and_uncommitted_modules() {
  committed_repo
  run_recipe recipe-regenerate
  expect_eq status "$RC" 0
  make_stale
  run_recipe recipe-regenerate
  expect_eq status "$RC" 1
  grep -qxF "+  'E3': '三'," <<<"$OUT"
  git -C "$R" checkout -q -- web/src/api/dict.ts
  run_recipe recipe-regenerate mistyped
  expect_eq status "$RC" 1
  # A module that was never committed fails too, instead of an empty diff.
  git -C "$R" rm -q --cached web/src/api/dict.ts
  git -C "$R" commit -qm 'module not committed'
  run_recipe recipe-regenerate
  [[ $RC != 0 ]]
}

test_unquoted_codes_are_listed() {
  # The README's example: its document, and what the command prints.
  new_repo
  block unquoted-codes-input >"$R/api/openapi.yaml"
  mkdir -p "$R/web/src/api"
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "$NO_DICT"
  run_block unquoted-codes
  expect_eq listed "$OUT" "$(block unquoted-codes-output)"
  expect_eq listed "$OUT" $'3:   10001: 参数错误\n5:   true: 是'
  # Each kind of key that is not text, and keys that are, below the
  # top-level key and up to the next one.
  new_repo 'x-yav-dict:' '  "E1": 一' '  ~: a' '  null: b' '  False: c' '  2024-01-02: d' \
    '  -1: e' '  .5: f' '  0x1F: g' "  '7': h" '  # 10003: old' '  yes: i' '  E_2: 2' \
    'info:' '  10: not in the dictionary'
  run_block unquoted-codes
  expect_eq listed "$OUT" $'3:   ~: a\n4:   null: b\n5:   False: c\n6:   2024-01-02: d\n7:   -1: e\n8:   .5: f\n9:   0x1F: g'
  # Quoting the listed codes is the fix.
  mkdir -p "$R/web/src/api"
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "$NO_DICT"
  sed -i -E '3,9s/^  ([^:]*):/  "\1":/' "$R/api/openapi.yaml"
  run_block unquoted-codes
  expect_eq listed "$OUT" ""
  capture -C "$R" marlix
  expect_eq "marlix" "$OUT" "generated: $M 11 codes"
}

test_dictionary_key_is_shown_with_its_indentation() {
  new_repo 'openapi: 3.0.3' 'info:' '  title: shop' '  x-yav-dict:' '    "E1": 一' 'paths: {}'
  mkdir -p "$R/web/src/api"
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "$NO_DICT"
  run_block dict-key
  expect_eq shown "$OUT" $'4:  x-yav-dict:\n5-    "E1": 一\n6-paths: {}'
}

test_module_diff_shows_the_change() {
  committed_repo
  make_stale
  run_block module-diff
  grep -qxF "+  'E3': '三'," <<<"$OUT"
}

test_line_ends_and_byte_order_mark_are_shown() {
  committed_repo
  git -C "$R" config core.autocrlf true
  rm "$M"
  git -C "$R" checkout -- web/src/api/dict.ts
  { printf '\357\273\277'; cat "$M"; } >"$CASE_DIR/bom" && cp "$CASE_DIR/bom" "$M"
  run_block line-ends
  [[ $OUT == *"(with BOM) text, with CRLF line terminators"$'\n'"true"$'\n'"web/src/api/dict.ts: eol: unspecified" ]]
  printf 'web/src/api/dict.ts text eol=lf linguist-generated=true\n' >"$R/.gitattributes"
  run_block line-ends
  [[ $OUT == *$'\n'"web/src/api/dict.ts: eol: lf" ]]
}

test_tabs_in_indentation_are_listed() {
  new_repo 'x-yav-dict:' $'\t"E1": 一'
  mkdir -p "$R/web/src/api"
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "marlix: yaml: line 2: found character that cannot start any token"
  run_block tabs
  expect_eq listed "$OUT" $'2:\t"E1": 一'
  new_repo 'openapi: 3.0.3' 'x-yav-dict:' '  "E1": 一' $'\t"E2": 二' $'  \t"E3": 三' $'  "E4":\t四'
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "marlix: yaml: line 4: found a tab character that violates indentation"
  run_block tabs
  expect_eq listed "$OUT" $'4:\t"E2": 二\n5:  \t"E3": 三'
}

test_module_directory_is_shown() {
  new_repo
  run_block module-dir
  [[ $ERR == *"web/src/api"*"No such file or directory"* ]]
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "marlix: open $M: no such file or directory"
  mkdir -p "$R/web/src/api"
  (cd "$R" && marlix >/dev/null)
  run_block module-dir
  expect_eq stderr "$ERR" ""
  [[ $OUT == d*" web/src/api"$'\n'-*" web/src/api/dict.ts" ]]
}

test_root_search_lists_the_go_mod_files_in_reach() {
  new_repo
  mkdir -p "$R/web/src/api" "$R/a/b/c/d/e"
  run_block root-search a/b/c/d
  expect_eq "four below" "$OUT" "../../../../go.mod"
  run_block root-search a/b/c/d/e
  expect_eq "five below" "$OUT" ""
  capture -C "$R/a/b/c/d/e" marlix
  expect_eq "marlix five below" "$ERR" "marlix: 未找到仓库根(缺 go.mod)"
  # A nearer go.mod is the root marlix takes.
  : >"$R/a/go.mod"
  run_block root-search a/b/c/d
  expect_eq "nested" "$OUT" $'../../../go.mod\n../../../../go.mod'
  capture -C "$R/a/b/c/d" marlix
  expect_eq "marlix below a nested go.mod" "$ERR" "marlix: open $R/a/api/openapi.yaml: no such file or directory"
}

test_go_mod_files_of_the_repository() {
  committed_repo
  mkdir -p "$R/backend/tools"
  : >"$R/backend/go.mod"
  : >"$R/backend/tools/go.mod"
  git -C "$R" add -A
  run_block go-mod-files
  expect_eq listed "$OUT" $'backend/go.mod\nbackend/tools/go.mod\ngo.mod'
}

test_encoding_faults_are_listed() {
  new_repo 'x-yav-dict:' '  "E1": 一' '  "E2": 二'
  printf '  "E3": %s\n' "$(printf '配额' | iconv -f UTF-8 -t GB18030)" >>"$R/api/openapi.yaml"
  printf '  "E4": a\001b\n  "E5": c\177\n  "E6": "tab\tcr"\r\n' >>"$R/api/openapi.yaml"
  mkdir -p "$R/web/src/api"
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "marlix: yaml: invalid trailing UTF-8 octet"
  run_block encoding
  expect_eq listed "$OUT" $'4:  "E3": M-EM-dM-6M-n\n5:  "E4": a^Ab\n6:  "E5": c^?'
}

test_gb18030_document_is_converted() {
  new_repo 'openapi: 3.0.3' 'x-yav-dict:' '  "E1": 参数错误' '  "E2": 配额已用完'
  iconv -f UTF-8 -t GB18030 "$R/api/openapi.yaml" >"$CASE_DIR/gb" && cp "$CASE_DIR/gb" "$R/api/openapi.yaml"
  mkdir -p "$R/web/src/api"
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "marlix: yaml: invalid leading UTF-8 octet"
  run_block gb18030
  expect_eq status "$RC" 0
  capture -C "$R" marlix
  expect_eq "marlix" "$OUT" "generated: $M 2 codes"
  grep -qxF "  'E2': '配额已用完'," "$M"
}

test_yaml_directive_is_found() {
  new_repo '%YAML 1.2' '---' 'x-yav-dict:' '  "E1": 一'
  mkdir -p "$R/web/src/api"
  capture -C "$R" marlix
  expect_eq "marlix" "$ERR" "marlix: yaml: found incompatible YAML document"
  run_block yaml-directive
  expect_eq listed "$OUT" "1:%YAML 1.2"
}

test_nil_texts_are_listed() {
  new_repo 'x-yav-dict:' '  "E1": 一' '  "E2":' '  "E3": ~' '  "E4": "<nil> inside"' '  "E5": null'
  mkdir -p "$R/web/src/api"
  (cd "$R" && marlix >/dev/null)
  run_block nil-texts
  expect_eq listed "$OUT" $'7:  \'E2\': \'<nil>\',\n8:  \'E3\': \'<nil>\',\n10:  \'E5\': \'<nil>\','
}

run_cases "$@"
