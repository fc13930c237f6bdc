#!/usr/bin/env python3
"""Instruction mix of callgrind profiles taken with --dump-instr=yes
--compress-pos=no --compress-strings=no: the executed instructions of one
object, by kind, with floating-point operations counted per lane.

    insn_mix.py BINARY PER PROFILE [BASE_PROFILE]

Prints the counts of PROFILE, less those of BASE_PROFILE when given, divided
by PER: with PROFILE at 5 iterations a solve, BASE_PROFILE at 0 and PER the
number of iterations of the first, the mix of one iteration.
"""
import collections
import os
import re
import subprocess
import sys


def executed(profile, binary):
    """Self counts per instruction address of BINARY."""
    counts = collections.Counter()
    binary = os.path.realpath(binary)
    in_binary = False
    skip_next = False
    with open(profile) as f:
        for line in f:
            if line.startswith("ob="):
                in_binary = os.path.realpath(line.strip()[3:]) == binary
            elif line.startswith("calls="):
                skip_next = True  # the next line is the inclusive cost of a call
            elif line.startswith("0x"):
                if skip_next:
                    skip_next = False
                    continue
                if in_binary:
                    addr, _, count = line.split()
                    counts[int(addr, 16)] += int(count)
    return counts


def disassembly(binary):
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", binary],
                         capture_output=True, text=True, check=True).stdout
    insns = {}
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if m:
            insns[int(m.group(1), 16)] = (m.group(2), m.group(3))
    return insns


ARITH = re.compile(r"v?(add|sub|mul|div|sqrt)(s|p)d$")


def kind(mnemonic, operands):
    m = ARITH.match(mnemonic)
    if m:
        lanes = 1 if m.group(2) == "s" else (4 if "%ymm" in operands else 2)
        return "fp arithmetic", lanes
    if re.match(r"v?(u?comisd|cmp\w*[sp]d)$", mnemonic):
        return "fp compare", 0
    if re.match(r"v?(xor|and|andn|or|blendv?)p[sd]$|v?pxor$", mnemonic):
        return "fp sign/select/zero", 0
    if re.match(r"v?(mov\w*|unpck\w+|shufpd|pinsrq|pextrq|cvt\w+|punpck\w+)$", mnemonic):
        mem = "(" in operands
        if not mem:
            return "register move", 0
        dst = operands.split(",")[-1]
        return ("store" if "(" in dst else "load"), 0
    if mnemonic.startswith("j"):
        return "branch", 0
    if mnemonic in ("call", "ret", "push", "pop", "leave") or mnemonic.startswith("call"):
        return "call/stack", 0
    return "other integer", 0


def mix(profile, binary, insns):
    by_kind = collections.Counter()
    for addr, count in executed(profile, binary).items():
        mnemonic, operands = insns.get(addr, ("?", ""))
        k, lanes = kind(mnemonic, operands)
        by_kind[k] += count
        by_kind["all instructions"] += count
        by_kind["fp operations (lanes)"] += lanes * count
    return by_kind


def main():
    binary, per, profile = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    insns = disassembly(binary)
    counts = mix(profile, binary, insns)
    if len(sys.argv) > 4:
        counts.subtract(mix(sys.argv[4], binary, insns))
    totals = ("all instructions", "fp operations (lanes)")
    for k, c in sorted(counts.items(), key=lambda kc: (kc[0] in totals, -kc[1])):
        print(f"{k:<24}{c / per:>10.1f}")


if __name__ == "__main__":
    main()
