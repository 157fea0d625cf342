#!/usr/bin/env bash
# check_msvc_link.sh CC OBJDUMP DEF TREE DIR: links an object that references every
# export of DEF against TREE's lib/rvuvc.lib with lld-link, the MSVC-compatible linker,
# and checks that the program imports each of them by name from rvuvc.dll. Skipped
# (exit 77) on a machine without lld-link.
set -euo pipefail
cc=$1 objdump=$2 def=$3 tree=$4 dir=$5
linker=$(command -v lld-link || true)
[ -n "$linker" ] || { echo "lld-link not found: skipped"; exit 77; }

rm -rf "$dir"
mkdir -p "$dir"
expected=$(sed -n 's/^ *\(camera_[a-z_]*\) *$/\1/p' "$def" | sort)
{
  echo '#include <rvuvc.h>'
  echo 'const void *const every_export[] = {'
  for name in $expected; do echo "    (const void *)&$name,"; done
  echo '};'
  echo 'int entry(void) { return every_export[0] != 0; }'
} >"$dir/every_export.c"
# No C runtime: the object only references the exports, through their __imp_ pointers.
"$cc" -I"$tree/include" -O2 -fno-asynchronous-unwind-tables -c "$dir/every_export.c" \
  -o "$dir/every_export.obj"
"$linker" /nologo /nodefaultlib /entry:entry /subsystem:console "$dir/every_export.obj" \
  "$tree/lib/rvuvc.lib" /out:"$dir/every_export.exe"

imported=$("$objdump" -p "$dir/every_export.exe" |
  sed -n '/DLL Name: rvuvc.dll/,/^$/p' | sed -n 's/^\s*[0-9a-f]*\s*[0-9]*\s*\(camera_[a-z_]*\)$/\1/p' | sort)
if [ "$imported" != "$expected" ]; then
  echo "lld-link with rvuvc.lib imports other names than $(basename "$def"):"
  diff <(echo "$expected") <(echo "$imported") || true
  exit 1
fi
echo "lld-link resolved all $(echo "$imported" | wc -l) exports through rvuvc.lib"
