#!/usr/bin/env bash
# kernel_profile.sh - drift-free instruction profile of the hopping kernels.
#
# Usage: bash scripts/kernel_profile.sh [build-dir]   (default build/; a
# missing build directory is configured Release and built). Installs what the
# build needs and valgrind, python3 and binutils (objdump) when missing
# (scripts/deps.sh --profile). The table is tallied by
# scripts/kernel_profile_tally.py. Not part of the build or the tests. The
# driver's build runs CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one per core).
#
# For each kernel form (generic, hand-unrolled, optimised) in double and single
# precision, benchmarks/kernel_profile_driver applies Dhop on 4.4.4.4 x Ls
# (default SIMD layout, random fields) under valgrind's callgrind, which
# counts executed instructions, not time: the figures do not move with the
# clock or with other load on the host.
#
# Method:
#   - Collection is switched on only inside the forward site loop
#     (--toggle-collect on DiracOptDhopSite, callees included), so the
#     driver, the operator's checks and the halo exchange are not counted.
#   - Every executed instruction is weighted by its execution count
#     (--dump-instr=yes) and classified from the disassembly of the driver
#     (objdump, Intel syntax):
#       load     reads memory: a memory source operand, folded into
#                arithmetic or not (a broadcast or duplicating move from
#                memory is a load), or a read-modify-write destination;
#       store    writes memory (plain, streaming or read-modify-write);
#       shuffle  occupies a shuffle unit: vperm*, vshuf*, vunpck*, vpunpck*,
#                vblend*, vpblend*, vinsert*, vextract*, vpshuf*, vpalignr,
#                and movddup/movshdup/movsldup/broadcast from a register;
#       scalar   names no xmm/ymm register: integer arithmetic, address
#                arithmetic, moves of pointers and flags, compares and branches
#                (prefetches and vzeroupper are not counted here).
#   - Each kernel runs at Ls 16 and at Ls 8 with the same four-dimensional
#     lattice. One site-loop call covers one four-dimensional site, i.e. Ls
#     five-dimensional outer sites (one per slice). The per-slice figure is
#     the marginal cost of a slice, (count(16) - count(8)) / 8 per call; the
#     set-up per call is what is left at Ls 16, count(16) - 16 x per-slice:
#     everything the kernel does once per call however many slices it has.
#   - Two Dhop calls are made; counts are divided by the number of site-loop
#     calls, which the driver prints (per Dhop, the four-dimensional outer
#     sites: 128 in double and 64 in single precision at 4^4).
set -euo pipefail

# shellcheck source=scripts/build_settings.sh
. "$(dirname "$0")/build_settings.sh"
here=$tessel_root
build=${1:-$here/build}

bash "$here/scripts/deps.sh" --profile

if [[ ! -d $build ]]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
driver=$build/benchmarks/kernel_profile_driver
if ! cmake --build "$build" -j "$(tessel_build_jobs)" --target kernel_profile_driver >"$build/kernel_profile_build.log" 2>&1 \
    || [[ ! -x $driver ]]; then
  echo "kernel_profile.sh: could not build $driver (it is built unless the build was" \
    "configured with -DTESSEL_BUILD_BENCHMARKS=OFF); see $build/kernel_profile_build.log" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
objdump -d --no-show-raw-insn -M intel -C "$driver" >"$work/disasm.txt"

calls=2
for prec in double single; do
  for kernel in generic hand optimised; do
    for ls in 16 8; do
      valgrind --tool=callgrind --callgrind-out-file="$work/$kernel-$prec-$ls.out" \
        --dump-instr=yes --compress-pos=no --compress-strings=no \
        --toggle-collect='*DiracOptDhopSite(*' \
        "$driver" "$kernel" "$prec" "$ls" "$calls" >"$work/$kernel-$prec-$ls.log" 2>&1
    done
  done
done

python3 "$here/scripts/kernel_profile_tally.py" "$work" "$calls"
