#!/usr/bin/env bash
# desktop_owner.sh LAUNCHER PREFIX DESKTOP_USER DIR: the explorer.exe that owns a prefix's
# desktop, started by the first program to need the desktop, outlives that program. A
# program run through the launcher starts it and ends while another program still uses
# the desktop:
#  - its output, read from a FIFO as CTest reads a test's output, must end with it: no
#    process may hold the FIFO once the launcher has returned;
#  - a stop right after the other program, the prefix's last, must end the prefix's server.
# The prefix is one whose programs run one at a time; its exclusive lock is held
# throughout, so that no other program of it starts or keeps explorer.exe alive.
set -euo pipefail
launcher=$1 prefix=$2 desktop_user=$3 dir=$4
bound_s=60

rm -rf "$dir"
mkdir -p "$dir"
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }

command_line() { { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null; }

# The processes of the prefix whose command line holds $1, one "pid command" line each.
prefix_processes() {
  local pid
  for pid in $(pgrep -f -i -- "$1"); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" || continue
    echo "$pid $(command_line "$pid")"
  done
}

# The processes that have $1 open, other than those given after it.
holders() {
  local path=$1 pid
  shift
  for pid in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$path" 2>/dev/null | cut -d/ -f3 | sort -u); do
    case " $* " in *" $pid "*) continue ;; esac
    echo "$pid $(command_line "$pid")"
  done
}

# Waits until "$@" succeeds, for at most bound_s seconds.
await() {
  local what=$1 tries=$((bound_s * 10))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "FAIL: $what within $bound_s s" >&2
      return 1
    fi
    sleep 0.1
  done
}
no_explorer() { [ -z "$(prefix_processes explorer.exe)" ]; }
an_explorer() { [ -n "$(prefix_processes explorer.exe)" ]; }

mkdir -p "$(dirname "$prefix")"
exec 7>>"$prefix.exclusive"
flock -x 7
# The prefix and its server exist before the program under test starts (wineboot of a new
# server starts its own explorer.exe, with none of our output).
"$launcher" --prefix "$prefix" cmd /c exit 0 7>&- </dev/null >/dev/null 2>&1
await "the prefix's explorer.exe ends once nothing uses the desktop" no_explorer

first_ready="$dir/first.ready" first_go="$dir/first.go"
second_ready="$dir/second.ready" second_go="$dir/second.go"
release() { touch "$first_go" "$second_go"; }
trap release EXIT

mkfifo "$dir/output"
cat "$dir/output" >"$dir/output.txt" &
reader=$!
"$launcher" --prefix "$prefix" "$desktop_user" "$(winpath "$first_ready")" "$(winpath "$first_go")" \
  7>&- </dev/null >"$dir/output" 2>&1 &
first=$!
await "the first program has the desktop" test -e "$first_ready"
await "the first program starts the desktop's explorer.exe" an_explorer
"$launcher" --prefix "$prefix" "$desktop_user" "$(winpath "$second_ready")" "$(winpath "$second_go")" \
  7>&- </dev/null >/dev/null 2>&1 &
second=$!
await "the second program has the desktop" test -e "$second_ready"

touch "$first_go"
status=0
wait "$first" || status=$?
failed=0
if [ "$status" -ne 0 ]; then
  echo "FAIL: the first program ended with exit code $status" >&2
  failed=1
fi
left=$(holders "$dir/output" "$reader")
if [ -n "$left" ]; then
  echo "FAIL: the first program has ended, and its output is still held open by:" >&2
  echo "$left" >&2
  failed=1
fi

touch "$second_go"
wait "$second" || { echo "FAIL: the second program ended with exit code $?" >&2; failed=1; }
wait "$reader"
if ! grep -q "has the desktop" "$dir/output.txt"; then
  echo "FAIL: the first program's output did not come through: $(cat "$dir/output.txt")" >&2
  failed=1
fi

"$launcher" --prefix "$prefix" --stop 7>&-
left=$(prefix_processes wineserver)
if [ -n "$left" ]; then
  echo "FAIL: a stop right after the prefix's last program left its server running:" >&2
  echo "$left" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "the first program's output ended with it while another used the desktop; the stop ended the server"
exit "$failed"
