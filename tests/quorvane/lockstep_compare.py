#!/usr/bin/env python3
"""Runs a guest program interpreted and natively (two builds of lockstep_run)
and fails unless both end alike and the native run really ran translated code.

usage: lockstep_compare.py INTERP_RUNNER NATIVE_RUNNER PROGRAM.EXE FRAMES [--interlock-timing] [--spins]
                           [--loop-interrupts]

The pair runs twice. With conservative stepping (PSX_EVENT_STEP_CONSERVATIVE=1)
every charge is committed at once, so both runs must agree on everything,
the guest cycle count included. With the normal batched charging they must
agree on everything but, for --interlock-timing programs, the cycle count:
such a program reads HI/LO or GTE results right after MULT, DIV or a GTE
command, and the interlocks measure the wait against the committed count,
without the pending batch; generated code keeps one batch per block while the
interpreter commits at its batch limit, so the waits can differ.

A --spins program waits in spin loops, a --loop-interrupts program takes
interrupts inside register-only loops. Their native runs are also made with
every pass run one by one, each with its check point (--every-pass): the two
native runs must agree on everything, the cycle count included, and with
batched charging the first must have skipped spin-loop passes or counted
loop passes at once. Against the interpreter a --spins program's cycle count
is not compared (the translated wait ends three cycles later than the
interpreted one, with or without the skip), nor a --loop-interrupts
program's cycle count and RAM: translated code can take an interrupt that
comes due inside such a loop one pass apart from the interpreter, with or
without passes counted at once, and the program's handler logs where each
interrupt came."""
import os
import subprocess
import sys


def run(binary, exe, frames, conservative, *extra):
    env = dict(os.environ)
    env.pop("PSX_EVENT_STEP_CONSERVATIVE", None)
    if conservative:
        env["PSX_EVENT_STEP_CONSERVATIVE"] = "1"
    p = subprocess.run([binary, exe, frames, *extra], capture_output=True, text=True, timeout=300, env=env)
    if p.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (binary, p.returncode, p.stdout, p.stderr))
    return dict(kv.split("=", 1) for kv in p.stdout.split())


def main():
    interp_bin, native_bin, exe, frames = sys.argv[1:5]
    interlock_timing = "--interlock-timing" in sys.argv[5:]
    spins = "--spins" in sys.argv[5:]
    loops = "--loop-interrupts" in sys.argv[5:]
    for conservative in (True, False):
        mode = "conservative stepping" if conservative else "batched charging"
        a = run(interp_bin, exe, frames, conservative)
        b = run(native_bin, exe, frames, conservative)
        print("%s, interpreted:" % mode, a)
        print("%s, native:     " % mode, b)
        keys = ("status", "text", "regs", "image")
        if not loops:
            keys += ("ram",)
        if (conservative or not interlock_timing) and not spins and not loops:
            keys += ("cycles",)
        bad = [k for k in keys if a[k] != b[k]]
        if bad:
            sys.exit("lockstep mismatch (%s) in %s" % (mode, ", ".join(bad)))
        if spins or loops:
            c = run(native_bin, exe, frames, conservative, "--every-pass")
            print("%s, native, every pass:" % mode, c)
            bad = [k for k in set(keys + ("ram", "cycles")) if b[k] != c[k]]
            if bad:
                sys.exit("skipping or counting passes changed %s (%s)" % (", ".join(sorted(bad)), mode))
        if not int(b["interpreted"]) * 10 < int(a["interpreted"]):
            sys.exit("the native run interpreted %s of %s instructions" % (b["interpreted"], a["interpreted"]))
        if spins and not conservative and int(b["spin_skips"]) == 0:
            sys.exit("the native run skipped no spin-loop pass")
        if loops and not conservative and int(b["chain_passes"]) == 0:
            sys.exit("the native run counted no loop passes at once")
        if int(a["spin_skips"]) != 0:
            sys.exit("the interpreted run skipped spin-loop passes")
    print("lockstep ok")


if __name__ == "__main__":
    main()
