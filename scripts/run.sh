#!/usr/bin/env bash
# The main job on the simulator, from a fresh Debian 12 machine: install what is missing,
# configure, build, then run "rvcap demo" (list the readers, open the first, 640x480,
# finger register, 30 frames with progress, a PNG of the fingerprint, the finger register
# read back, 64 bytes of flash, close) with tracing switched on for the run, and summarise
# the trace with rvtrace.
#
# Tracing is switched on in this build tree's Wine prefix only (HKLM\SOFTWARE\Ravenel\
# Tracing), and whatever was there before is put back at the end.
#
#   RVUVC_BUILD_DIR   build tree (default ./build)
#   RVSIM_READERS     reader description of the simulated machine
#                     (default sim/readers/several.ini)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target rvcap rvtrace >/dev/null

wine_run="$build/wine-run"
launcher="$root/cmake/wine-run.sh --prefix $build/wineprefix"
winpath() { "$wine_run" winepath -w "$1" | tr -d '\r'; }

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/trace"
readers=${RVSIM_READERS:-$root/sim/readers/several.ini}
if [ -f "$readers" ]; then
  export RVSIM_READERS
  RVSIM_READERS=$(winpath "$readers")
  machine="the simulated machine of $readers"
else
  unset RVSIM_READERS
  machine="the default simulated machine (one reader)"
fi

# Tracing on for this run only: the key as it was is exported first and put back at the end.
key='HKLM\SOFTWARE\Ravenel\Tracing'
saved="$demo/tracing-before.reg"
had_key=no
if "$wine_run" reg query "$key" >/dev/null 2>&1; then
  "$wine_run" reg export "$key" "$(winpath "$saved")" /y >/dev/null
  had_key=yes
fi
restore() {
  "$wine_run" reg delete "$key" /f >/dev/null 2>&1 || true
  if [ "$had_key" = yes ]; then
    "$wine_run" reg import "$(winpath "$saved")" >/dev/null 2>&1 || true
  fi
  $launcher --stop
}
trap restore EXIT
"$wine_run" reg add "$key" /v DoTrace /t REG_DWORD /d 1 /f >/dev/null
"$wine_run" reg add "$key" /v NewFileAlways /t REG_DWORD /d 1 /f >/dev/null
# Level 10: the exported calls, every frame taken and every register access; not the
# per-sample delivery (20).
"$wine_run" reg add "$key" /v Verbosity /t REG_DWORD /d 10 /f >/dev/null
"$wine_run" reg add "$key" /v TracePath /t REG_SZ /d "$(winpath "$demo/trace")" /f >/dev/null

echo "== rvcap demo on $machine"
status=0
(cd "$build/sim" && "$wine_run" ./rvcap.exe demo --out "$(winpath "$demo")") || status=$?

trace=$(ls "$demo"/trace/rvcap.rvuvc.dll.x64.*.trc3 2>/dev/null | head -n 1 || true)
if [ -n "$trace" ]; then
  echo
  echo "== trace summary (rvtrace --level 1: the exported calls, nested scopes folded)"
  "$wine_run" "$build/bin/rvtrace.exe" --level 1 "$(winpath "$trace")" || true
  echo
  echo "== trace errors (rvtrace --errors)"
  "$wine_run" "$build/bin/rvtrace.exe" --errors "$(winpath "$trace")" || true
  "$wine_run" "$build/bin/rvtrace.exe" --json "$(winpath "$trace")" >"$demo/trace/timeline.json" || true
fi

echo
[ -f "$demo/fingerprint.png" ] && echo "PNG:   $demo/fingerprint.png"
if [ -n "$trace" ]; then
  echo "Trace: $trace"
  echo "       (all of it: $build/wine-run $build/bin/rvtrace.exe <trace>; as a timeline for a"
  echo "       browser's trace viewer: $demo/trace/timeline.json)"
else
  echo "Trace: none was written"
fi
exit $status
