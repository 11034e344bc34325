#!/usr/bin/env python3
"""Runs a guest program interpreted and natively (two builds of lockstep_run)
and fails unless both end alike and the native run really ran translated code.

usage: lockstep_compare.py INTERP_RUNNER NATIVE_RUNNER PROGRAM.EXE FRAMES [--interlock-timing]

--interlock-timing: the program reads HI/LO or GTE results right after MULT,
DIV or a GTE command. The multiply/divide and GTE interlocks measure the wait
against the committed cycle count, without the pending batch; generated code
keeps one batch per block while the interpreter commits at its batch limit,
so such a program's cycle count may differ between the two. Everything else
must still match."""
import subprocess
import sys


def run(binary, exe, frames):
    p = subprocess.run([binary, exe, frames], capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (binary, p.returncode, p.stdout, p.stderr))
    return dict(kv.split("=", 1) for kv in p.stdout.split())


def main():
    interp_bin, native_bin, exe, frames = sys.argv[1:5]
    interlock_timing = "--interlock-timing" in sys.argv[5:]
    a = run(interp_bin, exe, frames)
    b = run(native_bin, exe, frames)
    print("interpreted:", a)
    print("native:     ", b)
    keys = ("status", "text", "ram", "regs", "image") + (() if interlock_timing else ("cycles",))
    bad = [k for k in keys if a[k] != b[k]]
    if bad:
        sys.exit("lockstep mismatch in %s" % ", ".join(bad))
    if not int(b["interpreted"]) * 10 < int(a["interpreted"]):
        sys.exit("the native run interpreted %s of %s instructions" % (b["interpreted"], a["interpreted"]))
    print("lockstep ok")


if __name__ == "__main__":
    main()
