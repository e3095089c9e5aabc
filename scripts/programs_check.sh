#!/usr/bin/env bash
# Runs the two programs as CI checks them, on an existing Release build:
#   hop_rate on a small lattice and on its defaults: fails when its check fails;
#   kernel_sweep for a bounded time (the whole sweep takes hours): fails unless
#   its first blocks completed with "diff" at rounding level and "zmm.dat"
#   holds its header.
#   BUILD_DIR=dir          the build to use (default build; relative: to the
#                          working directory)
#   SWEEP_SECONDS=n        the time bound of the sweep (default 120)
#   SWEEP_BLOCKS=n         blocks that must complete within it (default 6)
set -euo pipefail
# shellcheck source=scripts/build_settings.sh
. "$(dirname "$0")/build_settings.sh"
cd "$tessel_root"
dir=$(tessel_build_dir build)
seconds=${SWEEP_SECONDS:-120}
blocks=${SWEEP_BLOCKS:-6}
programs=$(cd "$dir/programs" && pwd)

echo "== hop_rate --tessel 4.4.4.8"
"$programs/hop_rate" --tessel 4.4.4.8
echo "== hop_rate (defaults)"
"$programs/hop_rate"

echo "== kernel_sweep for at most ${seconds} s"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rc=0
(cd "$work" && timeout "$seconds" "$programs/kernel_sweep" >sweep.log 2>&1) || rc=$?
cat "$work/sweep.log"
# 124: stopped by the time bound, as expected; 0: the sweep completed.
if [ "$rc" != 124 ] && [ "$rc" != 0 ]; then
  echo "kernel_sweep exited with status $rc" >&2
  exit 1
fi
if grep -q ' : Error  ' "$work/sweep.log"; then
  echo "kernel_sweep reported a disagreement" >&2
  exit 1
fi
done_blocks=$(grep -c ' : diff ' "$work/sweep.log" || true)
if [ "$done_blocks" -lt "$blocks" ]; then
  echo "kernel_sweep completed $done_blocks blocks within ${seconds} s, expected at least $blocks" >&2
  exit 1
fi
if ! printf '#V Ls Lxy Lzt C++ Asm OMP L1 \n' | cmp -s - "$work/zmm.dat"; then
  echo "zmm.dat does not hold exactly its header line" >&2
  exit 1
fi
echo "kernel_sweep: $done_blocks blocks agree, zmm.dat holds its header"
