#!/usr/bin/env bash
# Runs the rvcap view test on a virtual X display, in a Wine prefix of its own: the
# build's usual prefix runs without a display, and a Wine desktop keeps the display
# driver it started with.
#   view_under_xvfb.sh BUILD_DIR LAUNCHER TEST_EXE
set -euo pipefail
build=$1 launcher=$2 test_exe=$3
prefix="$build/wineprefix-view"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup.sh installs xvfb)" >&2; exit 1; }
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" "$launcher" --prefix "$prefix" --expect-finish "$test_exe" || status=$?
"$launcher" --prefix "$prefix" --stop
exit $status
