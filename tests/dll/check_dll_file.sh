#!/usr/bin/env bash
# check_dll_file.sh OBJDUMP DLL DEF: the DLL exports exactly the names of DEF,
# undecorated, and imports nothing but system DLLs (no Version.dll, no mingw runtime).
set -euo pipefail
objdump=$1 dll=$2 def=$3
dump=$("$objdump" -p "$dll")

expected=$(sed -n 's/^ *\(camera_[a-z_]*\) *$/\1/p' "$def" | sort)
exported=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
if [ "$expected" != "$exported" ]; then
  echo "exports of $dll differ from $def:"
  diff <(echo "$expected") <(echo "$exported") || true
  exit 1
fi
[ "$(echo "$exported" | wc -l)" -eq 41 ] || { echo "expected 41 exports"; exit 1; }

allowed='^(KERNEL32|ADVAPI32|ole32|OLEAUT32|SETUPAPI|CFGMGR32|USER32|msvcrt|rvsim)\.dll$'
bad=0
while read -r name; do
  if ! [[ "$name" =~ $allowed ]]; then
    echo "unexpected import: $name"
    bad=1
  fi
done < <(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: \(.*\)$/\1/p')
[ "$(basename "$(dirname "$dll")")" = sim ] || ! printf '%s\n' "$dump" | grep -q 'DLL Name: rvsim.dll' || {
  echo "the product DLL must not import the simulator"; bad=1; }
exit $bad
