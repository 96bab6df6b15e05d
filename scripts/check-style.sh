#!/usr/bin/env bash
# The tree's style, as CI checks it: every C++ file as clang-format (the
# root's .clang-format) writes it, and in every text file no space or tab at
# the end of a line, no tab outside a Makefile (debian/rules is one) or a
# man page's scdoc source (where tabs are syntax), no carriage return and a final newline. The fuzz corpora are data and are not checked. Files git
# would add are checked too, so run it before a commit. Prints each problem
# and fails if there is one.
# Usage: scripts/check-style.sh
set -euo pipefail
cd "$(dirname "$0")/.."

excluded=(':(exclude)fuzz/corpus/')
files() {
  git ls-files -z --cached --others --exclude-standard -- "$@" "${excluded[@]}"
}

status=0

mapfile -d '' sources < <(files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "check-style: run clang-format -i on the files above" >&2
  status=1
fi

# PATTERN WHAT [PATHSPEC...]: each line of a text file that matches.
lines() {
  local pattern=$1 what=$2
  shift 2
  if git grep -I -n --untracked -P "$pattern" -- "${@:-.}" "${excluded[@]}" |
      sed "s/\$/  <- $what/" >&2; then
    status=1
  fi
}
lines '[ \t]$' 'space at the end of the line'
lines '\t' 'tab outside a Makefile or scdoc' . ':(exclude,glob)**/Makefile' ':(exclude)debian/rules' \
  ':(exclude,glob)**/*.scd.in'
lines '\r' 'carriage return'

while IFS= read -r -d '' file; do
  # Empty files and binary ones (grep -I matches nothing in them) pass.
  if [[ -s $file ]] && grep -Iq . "$file" && [[ $(tail -c 1 "$file" | od -An -tx1) != " 0a" ]]; then
    echo "$file: no newline at the end of the file" >&2
    status=1
  fi
done < <(files)

exit $status
