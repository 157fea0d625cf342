#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own.
#   wine-run.sh --prefix DIR [--expect-finish] [--one-at-a-time] PROGRAM [ARGS...]
#   wine-run.sh --prefix DIR --stop        stops the prefix's wineserver if nothing uses it
# The prefix is created on first use (serialised with a lock, since ctest starts many
# tests at once). A persistent wineserver is kept for the prefix so that each process
# starts in a fraction of a second.
#
# Several runs may share one prefix (two test runs, a soak beside a test run), so a stop
# must never end a server that another run's programs still use: every program holds a
# shared lock on DIR.inuse for its whole life (the descriptor stays open through exec and
# is inherited by what it starts), and --stop ends the server only when it can take that
# lock exclusively (within a few seconds). Otherwise the server ends by itself once it has
# been idle for a while.
#
# --expect-finish: a Wine process whose server goes away ends with exit code 0 wherever it
# was, so the program is told a file (RVTEST_FINISHED_MARK) to write when its main ends,
# and exit code 0 without that file is a failure.
# --one-at-a-time: the program holds DIR.exclusive for its life, so that programs which
# change the prefix's registry never run side by side, whichever run started them.
#
# The program's output and exit code are passed on; its output ends when it ends, even when
# a process it started (explorer.exe for the desktop) lives on with a copy of it.
set -euo pipefail

if [ "${1:-}" != "--prefix" ] || [ $# -lt 3 ]; then
  echo "usage: $0 --prefix DIR ([--expect-finish] [--one-at-a-time] PROGRAM [ARGS...] | --stop)" >&2
  exit 2
fi
export WINEPREFIX="$2"
shift 2
expect_finish=no
one_at_a_time=no
while :; do
  case "${1:-}" in
    --expect-finish) expect_finish=yes; shift ;;
    --one-at-a-time) one_at_a_time=yes; shift ;;
    *) break ;;
  esac
done

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
# Debian's Wine comes without its preloader, so nothing keeps the loader's heap away from
# the addresses Wine must map itself: with address randomisation the heap now and then
# starts on the page of the shared user data (0x7ffe0000), and the program ends with exit
# code 1 a few ms after its start, having printed nothing (its "failed to map the shared
# user data" is an err: message, hidden by WINEDEBUG=-all). Without randomisation the heap
# follows the loader binary, far below that page; the programs a test starts inherit it.
wine=(setarch "$(uname -m)" --addr-no-randomize "$WINE")

# RVUVC_WINE_RUN_LOG=1: each step of the launcher on stderr, with the time since its start,
# to tell a wait of the launcher (a lock, the prefix, the server) from the program's own.
launched=$(date +%s%N)
step() {
  if [ "${RVUVC_WINE_RUN_LOG:-}" = 1 ]; then
    echo "wine-run: $(( ($(date +%s%N) - launched) / 1000000 )) ms: $*" >&2
  fi
}

mkdir -p "$(dirname "$WINEPREFIX")"
exec 8>>"$WINEPREFIX.inuse"

if [ "${1:-}" = "--stop" ]; then
  # The desktop's owner (explorer.exe), started by a program that needed a window, holds
  # that program's share of the lock and outlives the desktop's last user by a second: the
  # stop waits for it, so that a run's last program does not keep its server. The bound is
  # generous for a loaded machine; it is only reached when another run still uses the prefix.
  if [ -d "$WINEPREFIX" ] && flock -w 15 -x 8; then
    # Waits for the server to be gone: a program started right after must not meet it dying.
    "$WINESERVER" -k 2>/dev/null 8>&- || true
    "$WINESERVER" -w 2>/dev/null 8>&- || true
  fi
  exit 0
fi

if [ "$one_at_a_time" = yes ]; then
  exec 7>>"$WINEPREFIX.exclusive"
  flock -x 7
  step "holds $WINEPREFIX.exclusive"
fi
# Taken before the server is looked at, so that a stop cannot end the server between here
# and the program's start.
flock -s 8
step "holds a share of $WINEPREFIX.inuse"
(
  flock 9
  step "holds $WINEPREFIX.lock"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "${wine[@]}" wineboot --init </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- || true
    "$WINESERVER" -w 7>&- 8>&- 9>&-
    step "created the prefix"
  fi
  # A persistent server for this prefix; started again if an earlier one ended (it answers
  # 2 when one is running already). A new server's services are started here, detached
  # from our output: a service that inherited a test's pipe would keep ctest waiting. Nor
  # may they inherit a lock: a server holding one would keep every later stop from
  # taking place.
  if "$WINESERVER" -p600 </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&-; then
    "${wine[@]}" wineboot </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- || true
    step "started a server and its services"
  fi
) 9>"$WINEPREFIX.lock"

# A program's output reaches our caller through files that followers pass on as they grow,
# and the followers end with the program. Whatever the program starts inherits its output:
# explorer.exe, started on demand as the desktop's owner by the first program that needs a
# window, keeps the stderr it was given until no program of the prefix has used the desktop
# for a second, and a wineserver started by a program whose server went away keeps both.
# Given our caller's pipe, such a process would keep a caller that waits for the end of the
# output (CTest, a command substitution) waiting for every other program of the prefix: a
# test of a few seconds then lasts as long as the rest of the test run. A terminal is given
# straight to the program, for the progress lines written to a console; nobody waits for
# its end.
if [ "$expect_finish" = no ] && [ -t 1 ] && [ -t 2 ]; then
  step "starts $1 on the terminal"
  exec "${wine[@]}" "$@"
fi
mark=
marked=()
if [ "$expect_finish" = yes ]; then
  # A Wine process whose server goes away ends with exit code 0 wherever it was: the
  # program writes this file when its main ends. Only the program (and what it starts) is
  # given it: tests find their own processes by it.
  mark=$(mktemp "${TMPDIR:-/tmp}/rvtest-finished.XXXXXX")
  marked=(env "RVTEST_FINISHED_MARK=Z:${mark//\//\\}")
fi
out=$(mktemp "${TMPDIR:-/tmp}/rvtest-out.XXXXXX")
err=$out
# A caller that reads stdout and stderr from one pipe (CTest does) gets their lines in the
# order the program wrote them only through one file and one follower.
[ /proc/self/fd/1 -ef /proc/self/fd/2 ] || err=$(mktemp "${TMPDIR:-/tmp}/rvtest-err.XXXXXX")
trap 'rm -f ${mark:+"$mark"} "$out" "$err"' EXIT
status=0
started=$(date +%s%N)
if [ "$err" = "$out" ]; then
  "${marked[@]}" "${wine[@]}" "$@" >"$out" 2>&1 <&0 &
else
  "${marked[@]}" "${wine[@]}" "$@" >"$out" 2>"$err" <&0 &
fi
program=$!
step "started $1"
# Ended from outside (a timeout, a Ctrl-C), we end the program too, as when it was exec'd.
trap 'kill -s TERM "$program" 2>/dev/null || true' TERM INT HUP
tail -s 0.05 --pid="$program" -n +1 -f "$out" &
followers=($!)
if [ "$err" != "$out" ]; then
  tail -s 0.05 --pid="$program" -n +1 -f "$err" >&2 &
  followers+=($!)
fi
wait "$program" || status=$?
# A signal ends that wait early; the program, told to end, is waited for once more.
while kill -0 "$program" 2>/dev/null; do
  status=0
  wait "$program" || status=$?
done
ran_ms=$(( ($(date +%s%N) - started) / 1000000 ))
step "$1 ended with exit code $status"
wait "${followers[@]}" || true
step "passed on the end of $1's output"
if [ "$expect_finish" = no ]; then
  exit "$status"
fi
if [ "$status" -eq 0 ] && [ ! -s "$mark" ]; then
  echo "wine-run: $1 ended with exit code 0 after $ran_ms ms before its main had finished (was its Wine server stopped?)" >&2
  status=1
elif [ "$status" -ne 0 ]; then
  # The log then says how it ended even when the program itself printed nothing.
  echo "wine-run: $1 ended with exit code $status after $ran_ms ms" >&2
fi
exit "$status"
