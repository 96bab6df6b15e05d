#!/usr/bin/env bash
# The messages of the commits after BASE, up to HEAD (at most the newest
# 200): a subject of 1 to 72 characters without a space at its end, then, for
# every commit but a merge, an empty line and a body that says why. BASE
# defaults to the commit named in .ci/commits-checked-after, the last one
# whose subject broke the rule; the history up to it is not checked, as it
# cannot be rewritten. Prints each problem and fails if there is one.
# Usage: scripts/check-commits.sh [BASE]
set -euo pipefail
export LC_ALL=C.UTF-8  # subjects are counted in characters
cd "$(dirname "$0")/.."

base=${1:-$(sed -n 's/^\([0-9a-f]\{7,\}\).*/\1/p' .ci/commits-checked-after)}
if ! git rev-parse -q --verify "$base^{commit}" > /dev/null; then
  echo "check-commits: $base is not a commit of this clone (a shallow clone needs more history)" >&2
  exit 2
fi

status=0
where=
problem() {
  echo "$where: $1" >&2
  status=1
}
while read -r commit parents; do
  message=$(git log -1 --format=%B "$commit")
  subject=$(head -n 1 <<< "$message")
  where="$(git log -1 --format='%h' "$commit") \"$subject\""
  if [[ -z $subject ]]; then
    problem "no subject"
  elif ((${#subject} > 72)); then
    problem "a subject of ${#subject} characters; at most 72, the why goes in the body"
  elif [[ $subject =~ [[:space:]]$ ]]; then
    problem "a space at the end of the subject"
  fi
  [[ $parents == *" "* ]] && continue  # a merge: its subject alone
  if [[ -n $(sed -n 2p <<< "$message") ]]; then
    problem "the second line must be empty"
  elif [[ -z $(tail -n +3 <<< "$message" | tr -d '[:space:]') ]]; then
    problem "no body: say why in a paragraph after the subject"
  fi
done < <(git log --max-count=200 --format='%H %P' "$base..HEAD")

exit $status
