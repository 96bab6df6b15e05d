#!/usr/bin/env bash
# The README and the pages of docs/ as a reader follows them: every relative
# link names a file or folder that exists and, after a #, a heading of that
# page (as GitHub makes anchors of headings: lower case, punctuation but
# - and _ dropped, spaces as -, a repeated one numbered -1, -2, ...). And
# every command block of the README (four spaces in) is one of docs/, as it
# stands there, so that the README shows what the tests of docs/ run.
# usage: docs_links_test.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
cd "${1:?usage: docs_links_test.sh SOURCE_DIR}"
pages=(README.md docs/*.md)
status=0
fail() {
  echo "$1" >&2
  status=1
}

# The anchors of PAGE's headings, one a line. Indented lines are code, where
# a # is a shell comment.
anchors() {
  awk '/^#+ / { sub(/^#+ +/, ""); heading = tolower($0); gsub(/[^a-z0-9 _-]/, "", heading)
                gsub(/ /, "-", heading); n = seen[heading]++
                print (n ? heading "-" n : heading) }' "$1"
}

# Each link of PAGE outside code blocks: LINE TARGET.
links() {
  awk '/^    / { next }
       { line = $0
         while (match(line, /\]\([^) ]+\)/)) {
           print FNR, substr(line, RSTART + 2, RLENGTH - 3); line = substr(line, RSTART + RLENGTH) } }' "$1"
}

checked=0
for page in "${pages[@]}"; do
  folder=$(dirname "$page")
  while read -r line target; do
    [[ $target == *://* || $target == mailto:* ]] && continue
    path=${target%%#*} anchor=
    [[ $target == *#* ]] && anchor=${target#*#}
    file=$page
    [[ -n $path ]] && file=$folder/$path
    checked=$((checked + 1))
    if [[ ! -e $file ]]; then
      fail "$page:$line: $target: there is no $file"
    elif [[ -n $anchor ]] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      fail "$page:$line: $target: $file has no heading whose anchor is #$anchor"
    fi
  done < <(links "$page")
done
echo "$checked links of ${#pages[@]} pages checked"

# The README's blocks that no page of docs/ holds as they are.
missing=$(awk '
  function end_block() {
    if (block != "") { if (file == "README.md") wanted[block] = file ":" start; else held[block] = 1 }
    block = ""
  }
  FNR == 1 { end_block(); file = FILENAME }
  /^    / { if (block == "") start = FNR; block = block substr($0, 5) "\n"; next }
  { end_block() }
  END { end_block(); for (b in wanted) if (!(b in held)) { print wanted[b] ":"; printf "%s", b } }
' docs/*.md README.md)
if [[ -n $missing ]]; then
  fail "the README's blocks that are not blocks of docs/ as they stand there:"
  echo "$missing" >&2
fi
blocks=$(grep -c '^    ' README.md || true)
echo "the README's $blocks lines of commands are docs/'s"
exit $status
