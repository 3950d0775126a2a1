#!/usr/bin/env bash
# CI step: fails when web/src/api/dict.ts is not what marlix generates from
# the x-yav-dict table of api/openapi.yaml, and shows the difference.
#
# Copy it into the repository (for example as scripts/ci-check-dict.sh) and
# run it from anywhere inside the work tree:
#
#   bash scripts/ci-check-dict.sh
#
# MARLIX names the binary when it is not `marlix` on PATH. On failure the
# work tree is left with the regenerated module, so the same command run
# locally leaves exactly the file to commit. Codes whose display text is
# <nil> (an empty or null value in the table) are listed as a warning; they
# do not fail the step.
set -uo pipefail

marlix=${MARLIX:-marlix}
mismatch="dict.ts 与 openapi.yaml x-yav-dict 不一致"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ci-check-dict.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

# warn_nil MODULE: lists the codes whose text in MODULE is <nil>. That is how
# marlix writes a null value (an empty value, ~ or null), and the page would
# show it as it is.
warn_nil() {
  local codes
  codes=$(sed -n "s/^  \[\{0,1\}'\(.*\)'\]\{0,1\}: '<nil>',\$/\1/p" "$1")
  [[ -n $codes ]] || return 0
  echo "warning: these codes have the display text <nil> (an empty or null value in x-yav-dict), which the page would show:" >&2
  while IFS= read -r code; do
    printf '  %s\n' "$code" >&2
  done <<<"$codes"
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
  *) exit 1 ;; # a YAML or file error: the message above says what to fix
esac

# Keep the working copy that failed the check. Its path is found the way
# marlix finds the root: the nearest of this directory and its first four
# parents that holds go.mod.
dir=$PWD
old=
for _ in 1 2 3 4 5; do
  if [[ -e $dir/go.mod ]]; then
    old=$dir/web/src/api/dict.ts
    break
  fi
  dir=$(dirname "$dir")
done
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
