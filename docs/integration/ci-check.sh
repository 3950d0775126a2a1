#!/usr/bin/env bash
# ci-check.sh, the CI step of marlix: fails when web/src/api/dict.ts is not
# what marlix generates from the x-yav-dict table of api/openapi.yaml, and
# shows the difference.
#
# Needs bash (not sh, not dash). Copy it into the repository (for example
# as scripts/ci-check.sh) and run it from anywhere inside the work tree:
#
#   bash scripts/ci-check.sh
#
# MARLIX names the binary when it is not `marlix` on PATH (with the npm
# package: MARLIX=web/node_modules/.bin/marlix). On failure the work tree is
# left with the regenerated module, so the same command run locally leaves
# exactly the file to commit. When marlix finds no usable dictionary, the
# codes that are not text are listed with their lines. Codes whose display
# text is <nil> (an empty or null value in the table), and a `$ref` code
# (marlix does not follow references), are listed as a warning; they do not
# fail the step.
if [ -z "${BASH_VERSION:-}" ]; then
  echo "ci-check.sh needs bash: run it as bash ci-check.sh" >&2
  exit 1
fi
set -uo pipefail

marlix=${MARLIX:-marlix}
mismatch="dict.ts 与 openapi.yaml x-yav-dict 不一致"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ci-check.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

# warn_nil MODULE: lists the codes whose text in MODULE is <nil>. That is how
# marlix writes a null value (an empty value, ~ or null), and the page would
# show it as it is. A code `$ref` is a reference that marlix took for a code.
warn_nil() {
  local codes
  codes=$(sed -n "s/^  \[\{0,1\}'\(.*\)'\]\{0,1\}: '<nil>',\$/\1/p" "$1")
  if [[ -n $codes ]]; then
    echo "warning: these codes have the display text <nil> (an empty or null value in x-yav-dict), which the page would show:" >&2
    while IFS= read -r code; do
      printf '  %s\n' "$code" >&2
    done <<<"$codes"
  fi
  if grep -q "^  '\$ref': " "$1"; then
    echo "warning: x-yav-dict holds a code \$ref: marlix does not follow references, so the table is not in the module; write the codes into x-yav-dict of api/openapi.yaml itself (or bundle the document into it)" >&2
  fi
}

# root_dir: the repository root as marlix finds it, the nearest of this
# directory and its first four parents that holds go.mod; fails without one.
root_dir() {
  local dir=$PWD
  for _ in 1 2 3 4 5; do
    if [[ -e $dir/go.mod ]]; then
      printf '%s\n' "$dir"
      return 0
    fi
    dir=$(dirname "$dir")
  done
  return 1
}

# not_text_codes DOCUMENT: the entries of x-yav-dict (one per line) whose
# code is an unquoted number, boolean, null or date, or a list item, with
# their line numbers: the usual cause of the no-dictionary message.
not_text_codes() {
  awk '/^x-yav-dict:/ { d = 1; next }
     d && /^[^[:space:]#]/ { d = 0 }
     d && /^[[:space:]]+([-+.~0-9]|(true|True|TRUE|false|False|FALSE|null|Null|NULL)[[:space:]]*:)/ { print FNR ": " $0 }' "$1"
}

if out=$("$marlix" -check 2>"$tmp/errors"); then
  cat "$tmp/errors" >&2
  # A check that passed says so; anything else (a wrong MARLIX, a wrapper
  # that dropped the option) must not pass for one.
  case $out in
    "check ok: "*) ;;
    *)
      printf '%s\n' "$out"
      echo "$marlix -check did not print \"check ok: ...\": is MARLIX the marlix binary?" >&2
      exit 1
      ;;
  esac
  printf '%s\n' "$out"
  warn_nil "${out#check ok: }"
  exit 0
fi
[[ -z $out ]] || printf '%s\n' "$out"
cat "$tmp/errors" >&2
case $(<"$tmp/errors") in
  *"$mismatch"*) ;;
  *"openapi.yaml 缺 x-yav-dict 字典节"*)
    # No usable dictionary: most often one code that is not text.
    if root=$(root_dir) && found=$(not_text_codes "$root/api/openapi.yaml") && [[ -n $found ]]; then
      echo "these codes in x-yav-dict of $root/api/openapi.yaml are not text (quote them, e.g. \"10001\":):" >&2
      printf '%s\n' "$found" >&2
    else
      echo "no code in x-yav-dict looks unquoted: the key may be missing, misspelt, indented or empty; see Troubleshooting in the marlix README" >&2
    fi
    exit 1
    ;;
  *) exit 1 ;; # a YAML or file error: the message above says what to fix
esac

# Keep the working copy that failed the check, at the path marlix uses.
old=
if root=$(root_dir); then
  old=$root/web/src/api/dict.ts
fi
[[ -n $old ]] && cp "$old" "$tmp/old" 2>/dev/null || old=

echo "regenerating to show the difference:" >&2
if ! out=$("$marlix"); then
  exit 1
fi
echo "$out"
# "generated: <absolute path of dict.ts> <n> codes"
module=$(sed -n 's/^generated: \(.*\) [0-9][0-9]* codes$/\1/p' <<<"$out")
warn_nil "$module"

# without_crlf_bom FILE: FILE without a leading byte-order mark and without
# the carriage return before each line feed.
without_crlf_bom() {
  LC_ALL=C sed -e "1s/^$(printf '\357\273\277')//" -e "s/$(printf '\r')\$//" "$1"
}

if [[ $old == "$module" ]] && cmp -s <(without_crlf_bom "$tmp/old") "$module"; then
  what=
  if LC_ALL=C grep -q "$(printf '\r')\$" "$tmp/old"; then what="CR LF line ends"; fi
  if [[ $(head -c 3 "$tmp/old" | od -An -tx1 | tr -d ' \n') == efbbbf ]]; then
    what="${what:+$what and }a byte-order mark"
  fi
  cat >&2 <<EOF
$module differs from what marlix writes only in $what: its text is up to date.
The working copy was converted after the commit: usually by a checkout with
core.autocrlf=true (the Windows default), which writes CR LF, or by an editor.
git diff shows nothing, because git compares text after its own line-end
conversion. Keep the module byte-exact in every checkout with this line in
.gitattributes at the root of the work tree (with the module's path from
there, if go.mod is in a subdirectory):

  web/src/api/dict.ts text eol=lf linguist-generated=true

then commit .gitattributes and check the module out again:
rm web/src/api/dict.ts && git checkout -- web/src/api/dict.ts
EOF
  [[ $what == *"byte-order mark"* ]] &&
    echo "The byte-order mark does not come from git: an editor added it; save the file as UTF-8 without BOM, or regenerate it with marlix." >&2
  autocrlf=$(git config core.autocrlf 2>/dev/null) &&
    echo "Here git config core.autocrlf is $autocrlf." >&2
  eol=$(git check-attr eol -- "$module" 2>/dev/null) &&
    echo "Here git check-attr gives: $eol" >&2
  exit 1
fi

if git ls-files --error-unmatch -- "$module" >/dev/null 2>&1; then
  if git diff --quiet -- "$module"; then
    echo "the committed module is up to date, but its working copy had been changed (by hand, or by a formatter); it is regenerated now:" >&2
    [[ $old == "$module" ]] && diff -u "$tmp/old" "$module" >&2
    exit 1
  fi
  git --no-pager diff -- "$module"
else
  echo "$module is not tracked by git: generate it with marlix and commit it" >&2
fi
echo "web/src/api/dict.ts is out of date: run marlix (or go run ./tools/marlix) and commit the result" >&2
exit 1
