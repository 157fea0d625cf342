#!/usr/bin/env bash
# check_implibs.sh NM OBJDUMP CC DEF TREE DIR EMULATOR: both import libraries of the
# installed TREE name exactly the exports of DEF, and a host linked the plain way against
# each of them (no CMake) loads the DLL and runs from the simulator folder.
set -euo pipefail
nm=$1 objdump=$2 cc=$3 def=$4 tree=$5 dir=$6 emulator=$7

rm -rf "$dir"
mkdir -p "$dir"
expected=$(sed -n 's/^ *\(camera_[a-z_]*\) *$/\1/p' "$def" | sort)
failed=0

for lib in librvuvc.dll.a rvuvc.lib; do
  named=$("$nm" "$tree/lib/$lib" 2>/dev/null | sed -n 's/^[0-9a-f]* I __imp_\(camera_[a-z_]*\)$/\1/p' | sort -u)
  if [ "$named" != "$expected" ]; then
    echo "lib/$lib does not name the exports of $(basename "$def"):"
    diff <(echo "$expected") <(echo "$named") || true
    failed=1
  fi
done

# The host source as installed, compiled as strict C: the header must be valid C on its own.
flags=(-std=c99 -Wall -Wextra -Wpedantic -Werror -I"$tree/include")
"$cc" "${flags[@]}" "$tree/examples/host.c" -L"$tree/lib" -lrvuvc -lole32 -o "$dir/host_dll_a.exe"
"$cc" "${flags[@]}" "$tree/examples/host.c" "$tree/lib/rvuvc.lib" -lole32 -o "$dir/host_lib.exe"

serial=0
for host in host_dll_a host_lib; do
  serial=$((serial + 1))
  imports=$("$objdump" -p "$dir/$host.exe" | sed -n 's/^\s*DLL Name: //p')
  if ! grep -qx rvuvc.dll <<<"$imports"; then
    echo "$host.exe does not import rvuvc.dll"
    failed=1
    continue
  fi
  "$(dirname "$0")/run_on_sim.sh" "$emulator" "$tree" "$dir/$host.exe" "$dir/run_$host" \
    "d157000$serial" || failed=1
done
exit $failed
