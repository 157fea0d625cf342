#!/usr/bin/env bash
# output_order.sh LAUNCHER PREFIX TWO_STREAMS: a program that takes turns writing to its
# stdout and stderr, run through the launcher with both going to one pipe (as CTest gives
# a test one pipe for both): its lines arrive in the order it wrote them.
set -euo pipefail
launcher=$1 prefix=$2 two_streams=$3

expected=$(for line in $(seq 1 200); do
  if [ $((line % 2)) -eq 1 ]; then echo "out $line"; else echo "err $line"; fi
done)
got=$("$launcher" --prefix "$prefix" "$two_streams" 2>&1 </dev/null)
if [ "$got" != "$expected" ]; then
  echo "FAIL: the lines of stdout and stderr came in another order than written:" >&2
  diff <(echo "$expected") <(echo "$got") | head -20 >&2
  exit 1
fi
echo "200 lines of stdout and stderr came through one pipe in the order written"
