#!/usr/bin/env bash
# run_on_sim.sh EMULATOR TREE HOST DIR SERIAL: runs the Windows program HOST as a host
# developer runs one on the simulator: from a folder that holds a copy of TREE's bin/sim/
# (so it loads the simulator variant of rvuvc.dll beside it) and HOST itself. The
# simulated machine has one reader whose serial number is SERIAL: the lock of an open
# reader is shared by every process of the Wine prefix, and other tests open simulated
# readers at the same time. Answers HOST's exit code.
set -euo pipefail
emulator=$1 tree=$2 host=$3 dir=$4 serial=$5

rm -rf "$dir"
mkdir -p "$dir"
cp -R "$tree/bin/sim/." "$dir/"
cp "$host" "$dir/"
printf '[reader]\nserial = {%s}\n' "$serial" >"$dir/host.readers"

echo "== $(basename "$host") in a copy of bin/sim"
code=0
RVSIM_READERS="Z:${dir//\//\\}\\host.readers" "$emulator" "$dir/$(basename "$host")" || code=$?
[ $code -eq 0 ] || echo "$(basename "$host") failed with exit code $code (its enum host_step names the step)"
exit $code
