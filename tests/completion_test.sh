#!/usr/bin/env bash
# Drives bash's completion for kestrova as bash-completion runs it, word by
# word: the options and subcommands as the command's --help lists them (a
# help with another option completes it too), the values an option takes as
# the command lists them (--codec help, --field-order help), and file names
# by what each place takes. Then zsh reads its completion without a syntax
# error.
# usage: completion_test.sh SOURCE_DIR KESTROVA
set -euo pipefail
source_dir=$(realpath "$1") kestrova=$(realpath "$2")
if [[ ! -f /usr/share/bash-completion/bash_completion ]]; then
  echo "skipped: bash-completion is missing (apt-get install bash-completion)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files/folder"
ln -s "$kestrova" "$work/bin/kestrova"
touch "$work/files/"{look.png,notes.txt,in.y4m,capture.ts,stats.csv,frames.jsonl,page.html}

source /usr/share/bash-completion/bash_completion
source "$source_dir/completion/kestrova.bash"
export PATH=$work/bin:$PATH
cd "$work/files"

status=0
# LINE EXPECTED: completes the last word of LINE, as bash splits it
# (COMP_WORDBREAKS makes "=" a word of its own), and checks the sorted
# candidates.
expect() {
  local line=$1 expected=$2 got
  read -ra COMP_WORDS <<< "${line//=/ = }"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
  # As bash runs it: not under errexit (an empty compgen fails).
  _kestrova kestrova "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" || true
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$expected" ]]; then
    echo "\"$line\" completes to \"$got\", not \"$expected\"" >&2
    status=1
  fi
}

expect "kestrova --pa" "--pass1 --pass2"
expect "kestrova --ch" "--checkmode --chroma-fields --chroma-frame"
expect "kestrova -t" "-t"
expect "kestrova --threads " ""
expect "kestrova --field-order " "bff progressive tff"
expect "kestrova --on-change=s" "scale stop"
# A build without the preview lists no --preview.
if "$kestrova" --help | grep -q -- '^  --preview FILE'; then
  expect "kestrova --preview " "folder look.png"
fi
expect "kestrova --stats=" "folder frames.jsonl stats.csv"
expect "kestrova --sample " "folder in.y4m"
# INPUT and OUTPUT: the files the command reads and writes; an option's
# value is no INPUT, and there is nothing after OUTPUT.
expect "kestrova " "capture.ts folder in.y4m tune"
expect "kestrova -t 2 --pass1 40 " "capture.ts folder in.y4m"
expect "kestrova in.y4m " "capture.ts folder in.y4m"
expect "kestrova in.y4m out.mkv " ""
expect "kestrova --preview look.png in.y4m " ""
expect "kestrova --sample " "folder in.y4m"
# A subcommand, from the help's usage lines, as the first word alone, and
# then INPUT alone.
expect "kestrova t" "tune"
expect "kestrova tune " "capture.ts folder in.y4m"
expect "kestrova tune --port 8000 in.y4m " ""
expect "kestrova in.y4m t" ""
if "$kestrova" --pix-fmt help > /dev/null 2>&1; then
  expect "kestrova --pix-fmt y" "$("$kestrova" --pix-fmt help | cut -d ' ' -f 1 | grep '^y' | sort | xargs)"
  expect "kestrova --pix-fmt yuv422p1" "yuv422p10le yuv422p12le yuv422p14le yuv422p16le"
  expect "kestrova --codec=ffv" "ffv1 ffvhuff"
else
  echo "this kestrova reads YUV4MPEG2 alone: --codec and --pix-fmt complete to nothing"
  expect "kestrova --pix-fmt y" ""
fi

# An option the completion has never seen, in the help of another kestrova
# (the link removed first, so that nothing is written through it).
rm "$work/bin/kestrova"
cat > "$work/bin/kestrova" <<'HELP'
#!/bin/sh
printf '%s\n' 'Usage: kestrova [OPTIONS] INPUT OUTPUT' '       kestrova fold INPUT' '' \
  'Other options:' '  --frobnicate FILE  a new option' '  --pages-in-full FILE.html a page' \
  '  -q                quiet'
HELP
chmod +x "$work/bin/kestrova"
expect "kestrova --fro" "--frobnicate"
expect "kestrova --frobnicate " "capture.ts folder frames.jsonl in.y4m look.png notes.txt page.html stats.csv"
expect "kestrova -" "--frobnicate --pages-in-full -q"
expect "kestrova --pages-in-full " "folder page.html"
expect "kestrova --pages-in-full p.html " "capture.ts folder in.y4m"
expect "kestrova fo" "fold folder"

if command -v zsh > /dev/null; then
  zsh -n "$source_dir/completion/_kestrova"
else
  echo "zsh is missing: its completion is not read"
fi
((status == 0)) && echo "bash completes kestrova's options, values and files"
exit $status
