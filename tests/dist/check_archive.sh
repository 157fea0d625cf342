#!/usr/bin/env bash
# check_archive.sh CMAKE BUILD VERSION TREE DIR OBJDUMP DEF CC EMULATOR: the release
# archive command of BUILD writes rvuvc-VERSION-win64.zip; the archive holds that one
# folder with exactly the files of the installed TREE; both DLLs in it carry VERSION as
# their file version, and, stripped, still export the 41 names and nothing else; a host
# linked against the unpacked tree runs on its simulator folder.
set -euo pipefail
cmake=$1 build=$2 version=$3 tree=$4 dir=$5 objdump=$6 def=$7 cc=$8 emulator=$9
here=$(cd "$(dirname "$0")" && pwd)
name=rvuvc-$version-win64

rm -rf "$dir"
mkdir -p "$dir/unpacked"
"$cmake" --build "$build" --target dist >"$dir/dist.log" || { cat "$dir/dist.log"; exit 1; }
archive=$build/$name.zip
[ -f "$archive" ] || { echo "the archive command did not write $archive"; exit 1; }
(cd "$dir/unpacked" && "$cmake" -E tar xf "$archive")

top=$(ls -A "$dir/unpacked")
[ "$top" = "$name" ] || { echo "archive top level is '$top', not the single folder $name"; exit 1; }
unpacked=$dir/unpacked/$name
listed=$(cd "$unpacked" && find . -type f | sort)
installed=$(cd "$tree" && find . -type f | sort)
if [ "$listed" != "$installed" ]; then
  echo "the archive and the installed tree differ:"
  diff <(echo "$installed") <(echo "$listed") || true
  exit 1
fi
echo "$name.zip:"
echo "$listed"

failed=0
for dll in bin/rvuvc.dll bin/sim/rvuvc.dll; do
  "$here/../dll/check_dll_file.sh" "$objdump" "$unpacked/$dll" "$def" || failed=1
  file_version=$(strings -el "$unpacked/$dll" | sed -n '/^FileVersion$/{n;p;q}')
  if [ "$file_version" != "$version" ]; then
    echo "$dll has file version '$file_version', the archive's name $version"
    failed=1
  fi
done
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$unpacked/include" "$unpacked/examples/host.c" \
  -L"$unpacked/lib" -lrvuvc -lole32 -o "$dir/host.exe"
"$here/run_on_sim.sh" "$emulator" "$unpacked" "$dir/host.exe" "$dir/run" d1570020 || failed=1
exit $failed
