#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own.
#   wine-run.sh --prefix DIR PROGRAM [ARGS...]
#   wine-run.sh --prefix DIR --stop        stops the prefix's wineserver
# The prefix is created on first use (serialised with a lock, since ctest starts many
# tests at once). A persistent wineserver is kept for the prefix so that each process
# starts in a fraction of a second; the test command stops it at its end.
set -euo pipefail

if [ "${1:-}" != "--prefix" ] || [ $# -lt 3 ]; then
  echo "usage: $0 --prefix DIR (PROGRAM [ARGS...] | --stop)" >&2
  exit 2
fi
export WINEPREFIX="$2"
shift 2

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

if [ "${1:-}" = "--stop" ]; then
  [ -d "$WINEPREFIX" ] && "$WINESERVER" -k 2>/dev/null || true
  exit 0
fi

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    "$WINESERVER" -w 9>&-
  fi
  # A persistent server for this prefix; started again if an earlier one ended (it answers
  # 2 when one is running already). A new server's services are started here, detached
  # from our output: a service that inherited a test's pipe would keep ctest waiting.
  if "$WINESERVER" -p600 </dev/null >/dev/null 2>&1 9>&-; then
    "$WINE" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

exec "$WINE" "$@"
