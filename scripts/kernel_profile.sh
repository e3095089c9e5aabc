#!/usr/bin/env bash
# kernel_profile.sh - drift-free instruction profile of the hopping kernels.
#
# Usage: bash scripts/kernel_profile.sh [build-dir]   (default build/; a
# missing build directory is configured Release and built). Installs valgrind
# (and python3, for the tally) with apt-get when missing. Not part of the
# build or the tests.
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

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

need_apt=()
command -v valgrind >/dev/null || need_apt+=(valgrind)
command -v python3 >/dev/null || need_apt+=(python3)
command -v objdump >/dev/null || need_apt+=(binutils)
if ((${#need_apt[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need_apt[@]}" >/dev/null
fi

if [[ ! -d $build ]]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
driver=$build/benchmarks/kernel_profile_driver
if ! cmake --build "$build" -j 4 --target kernel_profile_driver >"$build/kernel_profile_build.log" 2>&1 \
    || [[ ! -x $driver ]]; then
  echo "kernel_profile.sh: could not build $driver (it is built with the benchmarks, which need" \
    "Google Benchmark); see $build/kernel_profile_build.log" >&2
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

python3 - "$work" "$calls" <<'PY'
import re, sys

work, calls = sys.argv[1], int(sys.argv[2])
driver_name = "kernel_profile_driver"

# Instruction classes from the disassembly, by address.
insn = {}
line_re = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
for line in open(f"{work}/disasm.txt"):
    m = line_re.match(line)
    if not m:
        continue
    addr, mnem, ops = int(m.group(1), 16), m.group(2), m.group(3)
    if mnem in ("rep", "lock", "notrack", "bnd"):  # prefixes
        parts = ops.split(None, 1)
        mnem = parts[0] if parts else mnem
        ops = parts[1] if len(parts) > 1 else ""
    ops = re.sub(r"\s*[#<].*$", "", ops)
    operands = [o.strip() for o in re.split(r",(?![^\[]*\])", ops) if o.strip()]
    mem = [i for i, o in enumerate(operands) if "[" in o]
    vec = bool(re.search(r"\b[xy]mm\d+", ops))
    load = store = False
    if mem and mnem != "lea" and not mnem.startswith("prefetch") and not mnem.startswith("nop"):
        if mem[0] > 0:
            load = True
        elif mnem.startswith(("mov", "vmov", "movnt", "vextract", "vmaskmov", "vpmaskmov", "set")) \
                or mnem in ("stos", "stosq", "stosd"):
            store = True
        elif mnem.startswith(("cmp", "test", "bt")) or mnem in ("call", "jmp", "push"):
            load = mnem != "push"
            store = mnem == "push"
        else:  # read-modify-write
            load = store = True
    if mnem == "push":
        store = True
    if mnem in ("pop", "ret"):
        load = True
    shuffle = bool(re.match(r"v?(perm|permil|shuf|unpck|punpck|blend|pblend|insert|extract|pshuf|palignr)", mnem))
    if re.match(r"v?(movddup|movshdup|movsldup|broadcast|pbroadcast)", mnem) and not mem:
        shuffle = True
    scalar = not vec and not mnem.startswith("prefetch") and mnem not in ("vzeroupper", "nop") \
        and not mnem.startswith("nop")
    insn[addr] = (load, store, shuffle, scalar)

def tally(path):
    """Instructions, loads, stores, shuffles, scalar instructions of the run."""
    tot = [0, 0, 0, 0, 0]
    ob = None
    skip = False
    for line in open(path):
        if line.startswith("ob="):
            ob = line[3:].strip()
            continue
        if line.startswith("calls="):
            skip = True  # the next cost line is the call's inclusive cost
            continue
        if not line[:1] in "0123456789+-*":
            continue
        if skip:
            skip = False
            continue
        if not ob or not ob.endswith(driver_name):
            # Instructions outside the driver (libc) are counted as executed
            # instructions only.
            fields = line.split()
            if len(fields) >= 3:
                tot[0] += int(fields[2])
            continue
        fields = line.split()
        addr, ir = int(fields[0], 16), int(fields[2])
        tot[0] += ir
        cls = insn.get(addr)
        if cls:
            for i, flag in enumerate(cls):
                if flag:
                    tot[1 + i] += ir
    return tot

names = {"generic": "generic", "hand": "hand-unrolled", "optimised": "optimised"}
print("Hopping kernels on 4.4.4.4 x 16, counts from callgrind (see the method in this script)")
print("per 5D outer site (slice loop)              |  set-up per call")
hdr = f"{'kernel':<24}{'instr':>8}{'loads':>8}{'stores':>8}{'shuffles':>9}{'scalar':>8}  |{'instr':>7}"
print(hdr)
for prec in ("double", "single"):
    for kernel in ("generic", "hand", "optimised"):
        sitecalls = None
        for l in open(f"{work}/{kernel}-{prec}-16.log"):
            m = re.search(r"site-loop calls per Dhop (\d+)", l)
            if m:
                sitecalls = int(m.group(1)) * calls
        a = tally(f"{work}/{kernel}-{prec}-16.out")
        b = tally(f"{work}/{kernel}-{prec}-8.out")
        per = [(x - y) / (8.0 * sitecalls) for x, y in zip(a, b)]
        setup = a[0] / sitecalls - 16 * per[0]
        label = f"{names[kernel]} {prec}"
        print(f"{label:<24}{per[0]:>8.1f}{per[1]:>8.1f}{per[2]:>8.1f}{per[3]:>9.1f}{per[4]:>8.1f}  |{setup:>7.0f}")
PY
