#!/usr/bin/env python3
"""kernel_profile_tally.py - the table of scripts/kernel_profile.sh.

Usage: kernel_profile_tally.py WORK CALLS
  WORK   the directory kernel_profile.sh fills: disasm.txt (objdump -d of the
         driver, Intel syntax), and for each kernel (generic, hand,
         optimised), precision (double, single) and Ls (16, 8) the callgrind
         output KERNEL-PRECISION-LS.out and the driver's log KERNEL-PRECISION-LS.log
  CALLS  the Dhop calls of each run

Prints, per kernel and precision, the instructions, loads, stores, shuffles
and scalar instructions per five-dimensional outer site (the marginal cost
of a slice, from Ls 16 less Ls 8) and the instructions of set-up per call;
the classes and the method are described in kernel_profile.sh.
"""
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
print("Hopping kernels on 4.4.4.4 x 16, counts from callgrind (see the method in scripts/kernel_profile.sh)")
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
