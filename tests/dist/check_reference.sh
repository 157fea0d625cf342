#!/usr/bin/env bash
# check_reference.sh DEF TREE: the API reference in TREE's doc/ describes every export DEF
# names, each on the page of its group, and names no path of the build machine.
set -euo pipefail
def=$1 tree=$2
doc=$tree/doc
[ -f "$doc/index.html" ] || { echo "no API reference: $doc/index.html is missing"; exit 1; }

failed=0
for name in $(sed -n 's/^ *\(camera_[a-z_]*\) *$/\1/p' "$def"); do
  # A described function has a member entry with its name as the anchor's text.
  grep -q "class=\"memname\">.*[ >]$name <" "$doc"/group__*.html ||
    { echo "the reference does not describe $name"; failed=1; }
done
if grep -rlq "$(cd "$(dirname "$0")/../.." && pwd)" "$doc"; then
  echo "the reference names the source tree's path:"
  grep -rl "$(cd "$(dirname "$0")/../.." && pwd)" "$doc"
  failed=1
fi
[ $failed -eq 0 ] && echo "doc/ describes all $(grep -c '^ *camera_' "$def") exports"
exit $failed
