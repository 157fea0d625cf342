#!/usr/bin/env bash
# The main job on the simulator, from a fresh Debian 12 machine: install what is missing,
# configure, build, then "rvcap demo" on the simulated readers described by $1 (default
# sim/readers/several.ini): list the readers, open the first, 640x480, finger register,
# 30 frames with progress, a PNG of the fingerprint, the finger register read back,
# 64 bytes of flash, close. Tracing is on for the run, and rvtrace summarises the trace.
#
# Tracing is switched on in the demo's own Wine prefix in this build tree (HKLM\SOFTWARE\
# Ravenel\Tracing), so tests running beside it never trace; the key is exported first and
# put back as it was at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
readers=$(realpath "${1:-$root/sim/readers/several.ini}")

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The distribution: rvcap and rvtrace, and everything `cmake --install` puts in the tree.
cmake --build "$build" -j "$jobs" --target distribution >/dev/null

launcher=("$root/cmake/wine-run.sh" --prefix "$build/wineprefix-demo")
# Wine sees the Linux root as drive Z:.
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/trace"

key='HKLM\SOFTWARE\Ravenel\Tracing'
saved="$demo/tracing-before.reg"
had_key=no
if "${launcher[@]}" reg query "$key" >/dev/null 2>&1; then
  "${launcher[@]}" reg export "$key" "$(winpath "$saved")" /y >/dev/null
  had_key=yes
fi
restore() {
  "${launcher[@]}" reg delete "$key" /f >/dev/null 2>&1 || true
  if [ "$had_key" = yes ]; then
    "${launcher[@]}" reg import "$(winpath "$saved")" >/dev/null 2>&1 || true
  fi
  "${launcher[@]}" --stop
}
trap restore EXIT
reg_add() { "${launcher[@]}" reg add "$key" /v "$1" /t "$2" /d "$3" /f >/dev/null; }
reg_add DoTrace REG_DWORD 1
reg_add NewFileAlways REG_DWORD 1
# Level 10: the exported calls, each frame taken and each register access, but not the
# per-sample delivery on the streaming thread (20).
reg_add Verbosity REG_DWORD 10
reg_add TracePath REG_SZ "$(winpath "$demo/trace")"

# The copy of rvcap in sim/ loads the simulator variant of rvuvc.dll beside it; one
# process does the whole sequence, since the simulated readers live in the process that
# loaded the simulator.
export RVSIM_READERS
RVSIM_READERS=$(winpath "$readers")
echo "== rvcap demo ($readers)"
status=0
(cd "$build/sim" && "${launcher[@]}" ./rvcap.exe demo --out "$(winpath "$demo")") || status=$?

trace=$(ls "$demo"/trace/rvcap.rvuvc.dll.x64.*.trc3 2>/dev/null | head -n 1 || true)
rvtrace() { "${launcher[@]}" "$build/bin/rvtrace.exe" "$@" | tr -d '\r'; }
# The header as written, then one row per exported function from the scopes rvtrace
# rebuilt (--level 1: the exports, with what they call folded in).
summarise() {
  awk '
    !body { print "  " $0; if ($0 == ".") body = 1; next }
    $3 == "<" && $5 ~ /^\(/ {
      name = $4; ms = substr($5, 2) + 0
      if (!(name in calls)) order[++names] = name
      calls[name]++; total[name] += ms; if (ms > longest[name]) longest[name] = ms
    }
    END {
      printf "  %-30s %6s %10s %10s\n", "scope", "calls", "total ms", "longest"
      for (i = 1; i <= names; i++) {
        name = order[i]
        printf "  %-30s %6d %10d %10d\n", name, calls[name], total[name], longest[name]
      }
    }'
}
# The error lines after the header, or a word that there are none.
errors_only() { awk 'body && !/^-- / { print "  " $0; n++ } $0 == "." { body = 1 } END { if (!n) print "  none" }'; }
if [ -n "$trace" ]; then
  echo
  echo "== the trace, summarised by rvtrace (header, then the exported calls)"
  rvtrace --level 1 "$(winpath "$trace")" | summarise || true
  echo
  echo "== error lines in the trace (rvtrace --errors)"
  rvtrace --errors "$(winpath "$trace")" | errors_only || true
  rvtrace --json "$(winpath "$trace")" >"$demo/trace/timeline.json" || true
fi

echo
if [ -f "$demo/fingerprint.png" ]; then
  echo "PNG:   $demo/fingerprint.png"
fi
if [ -n "$trace" ]; then
  echo "Trace: $trace"
  echo "       all of it: $build/wine-run $build/bin/rvtrace.exe $(winpath "$trace")"
  echo "       as a timeline for a browser's trace viewer: $demo/trace/timeline.json"
else
  echo "Trace: none was written"
fi
exit $status
