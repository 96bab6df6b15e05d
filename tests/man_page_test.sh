#!/usr/bin/env bash
# The kestrova(1) page: groff finds nothing to warn about, and every option
# the command's --help lists is in it, with its value's name, under the
# heading of the help's group for it and in the help's order (so an option
# added to the command's table fails here until the page has it).
# usage: man_page_test.sh PAGE KESTROVA
set -euo pipefail
page=$1 kestrova=$2

warnings=$(groff -man -ww -z "$page" 2>&1)
if [[ -n $warnings ]]; then
  echo "groff -man -ww warns of $page:" >&2
  echo "$warnings" >&2
  exit 1
fi

# The page as text, each line without its indent and without the hyphens
# groff breaks words with.
text=$(groff -man -Tutf8 -P -cbou -rLL=200n -rHY=0 "$page" | sed 's/^ *//')

# The help's groups ("Filter options:") and each option's synopsis in them
# ("-t, --threads N"), as lines "GROUP<tab>SYNOPSIS".
listed=$("$kestrova" --help | awk '
  /^[A-Z][^ ].*:$/ { group = $0; sub(/( \(.*)?:$/, "", group) }
  /^  -/ {
    synopsis = substr($0, 3)
    sub(/  .*$/, "", synopsis)
    # A long synopsis is followed by one space alone: the value is in
    # capitals, perhaps with an extension (FILE.html).
    n = split(synopsis, words, " ")
    synopsis = words[1]
    for (i = 2; i <= n && (words[i - 1] ~ /,$/ || words[i] ~ /^[A-Z][A-Z0-9:=]*(\.[a-z]+)?$/); i++)
      synopsis = synopsis " " words[i]
    print group "\t" synopsis
  }')
[[ -n $listed ]] || { echo "no options found in $kestrova --help" >&2; exit 1; }

# Within OPTIONS, each group's heading and each option's synopsis on a line
# of its own: the headings in the help's order, each option after its own
# group's heading and before the next group's, and the options in order.
options=$(sed -n '/^OPTIONS$/,/^EXIT STATUS$/p' <<< "$text")
line_of() {
  { grep -nxF -- "$1" <<< "$options" || true; } | head -n 1 | cut -d: -f1
}
mapfile -t groups < <(cut -f1 <<< "$listed" | uniq)
declare -A heading
status=0
for group in "${groups[@]}"; do
  heading[$group]=$(line_of "$group")
  if [[ -z ${heading[$group]} ]]; then
    echo "the page's OPTIONS have no heading \"$group\"" >&2
    exit 1
  fi
done
at=0  # the line of the option before
while IFS=$'\t' read -r group synopsis; do
  line=$(line_of "$synopsis")
  next=$(printf '%s\n' "${groups[@]}" | grep -A1 -xF -- "$group" | sed -n 2p || true)
  if [[ -z $line ]]; then
    echo "the page does not list $synopsis" >&2
    status=1
  elif ((line < heading[$group] || line < at)) ||
      [[ -n $next && $line -gt ${heading[$next]} ]]; then
    echo "the page lists $synopsis out of its place under \"$group\"" >&2
    status=1
  else
    at=$line
  fi
done <<< "$listed"
((status == 0)) && echo "the page lists all $(wc -l <<< "$listed") options of --help, in its groups"
exit $status
