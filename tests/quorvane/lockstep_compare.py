#!/usr/bin/env python3
"""Runs a guest program interpreted and natively (two builds of lockstep_run)
and fails unless both end alike and the native run really ran translated code.

usage: lockstep_compare.py INTERP_RUNNER NATIVE_RUNNER PROGRAM.EXE FRAMES [--interlock-timing]

The pair runs twice. With conservative stepping (PSX_EVENT_STEP_CONSERVATIVE=1)
every charge is committed at once, so both runs must agree on everything,
the guest cycle count included. With the normal batched charging they must
agree on everything but, for --interlock-timing programs, the cycle count:
such a program reads HI/LO or GTE results right after MULT, DIV or a GTE
command, and the interlocks measure the wait against the committed count,
without the pending batch; generated code keeps one batch per block while the
interpreter commits at its batch limit, so the waits can differ."""
import os
import subprocess
import sys


def run(binary, exe, frames, conservative):
    env = dict(os.environ)
    env.pop("PSX_EVENT_STEP_CONSERVATIVE", None)
    if conservative:
        env["PSX_EVENT_STEP_CONSERVATIVE"] = "1"
    p = subprocess.run([binary, exe, frames], capture_output=True, text=True, timeout=300, env=env)
    if p.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (binary, p.returncode, p.stdout, p.stderr))
    return dict(kv.split("=", 1) for kv in p.stdout.split())


def main():
    interp_bin, native_bin, exe, frames = sys.argv[1:5]
    interlock_timing = "--interlock-timing" in sys.argv[5:]
    for conservative in (True, False):
        mode = "conservative stepping" if conservative else "batched charging"
        a = run(interp_bin, exe, frames, conservative)
        b = run(native_bin, exe, frames, conservative)
        print("%s, interpreted:" % mode, a)
        print("%s, native:     " % mode, b)
        keys = ("status", "text", "ram", "regs", "image")
        if conservative or not interlock_timing:
            keys += ("cycles",)
        bad = [k for k in keys if a[k] != b[k]]
        if bad:
            sys.exit("lockstep mismatch (%s) in %s" % (mode, ", ".join(bad)))
        if not int(b["interpreted"]) * 10 < int(a["interpreted"]):
            sys.exit("the native run interpreted %s of %s instructions" % (b["interpreted"], a["interpreted"]))
    print("lockstep ok")


if __name__ == "__main__":
    main()
