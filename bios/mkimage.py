#!/usr/bin/env python3
"""Turns the linked BIOS (openbios.elf) into the 512 KiB ROM image and the
layout description the recompiler reads beside it.

usage: mkimage.py --elf E --objcopy OBJCOPY --readelf READELF --out ROM --layout JSON

The layout description (openbios_layout.json; numbers as hex strings):
  kernel   {ram_lo, ram_hi, rom_off}  kernel code window in RAM, copied from rom_off
  shell    {ram_lo, length, rom_off}  shell, copied to RAM and entered at ram_lo
  entries  [address, ...]             every function of the image (run addresses)
  reset, bev_vector, exception_handler, restore_state: those entry points
  functions {name: address}           the same entries by name
  size, crc32, image_wordsum, sha256  digests of the image file
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import zlib

ROM_BASE = 0xBFC00000
ROM_SIZE = 0x80000
ROM_SECTIONS = [".rom.reset", ".rom.bev", ".rom.text", ".kernel.text", ".kernel.data", ".shell"]


def fail(msg):
    print("mkimage: error: %s" % msg, file=sys.stderr)
    sys.exit(1)


def symbols(readelf, elf):
    out = subprocess.run([readelf, "-sW", elf], check=True, capture_output=True, text=True).stdout
    syms, funcs = {}, {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 8 or not parts[0].endswith(":"):
            continue
        try:
            value = int(parts[1], 16)
        except ValueError:
            continue
        kind, name = parts[3], parts[7]
        syms[name] = value
        if kind == "FUNC" and parts[6] != "UND":
            funcs[name] = value
    return syms, funcs


def write_atomic(path, data):
    """Temp file in the same directory, then rename. mkstemp makes its file
    0600; the image is read by whoever runs the program, so it gets 0644."""
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".tmp_")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--elf", required=True)
    ap.add_argument("--objcopy", required=True)
    ap.add_argument("--readelf", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--layout", required=True)
    a = ap.parse_args()

    syms, funcs = symbols(a.readelf, a.elf)
    need = ["rom_reset", "rom_bev_exception", "__kernel_lma", "__kernel_start",
            "__kernel_text_end", "__shell_lma", "__shell_start", "__shell_end",
            "k_restore_state", "k_exception"]
    for n in need:
        if n not in syms:
            fail("%s: symbol %s is missing" % (a.elf, n))

    with tempfile.TemporaryDirectory() as td:
        raw = os.path.join(td, "rom.raw")
        cmd = [a.objcopy, "-O", "binary"]
        for s in ROM_SECTIONS:
            cmd += ["-j", s]
        subprocess.run(cmd + [a.elf, raw], check=True)
        with open(raw, "rb") as f:
            image = f.read()
    if syms["rom_reset"] != ROM_BASE:
        fail("reset code is not at 0x%08X" % ROM_BASE)
    if len(image) > ROM_SIZE:
        fail("ROM contents are %d bytes, more than %d" % (len(image), ROM_SIZE))
    image = image + bytes(ROM_SIZE - len(image))

    k_lo = syms["__kernel_start"] & 0x1FFFFFFF
    k_hi = syms["__kernel_text_end"] & 0x1FFFFFFF
    k_rom = syms["__kernel_lma"] - ROM_BASE
    s_lo = syms["__shell_start"] & 0x1FFFFFFF
    s_len = syms["__shell_end"] - syms["__shell_start"]
    s_rom = syms["__shell_lma"] - ROM_BASE

    entries = sorted(set(v for v in funcs.values()))
    wordsum = sum(int.from_bytes(image[i:i + 4], "little") for i in range(0, ROM_SIZE, 4))
    layout = {
        "image": os.path.basename(a.out),
        "kernel": {"ram_lo": "0x%X" % k_lo, "ram_hi": "0x%X" % k_hi, "rom_off": "0x%X" % k_rom},
        "shell": {"ram_lo": "0x%X" % s_lo, "length": "0x%X" % s_len, "rom_off": "0x%X" % s_rom},
        "shell_entry": "0x%X" % s_lo,
        "reset": "0x%08X" % syms["rom_reset"],
        "bev_vector": "0x%08X" % syms["rom_bev_exception"],
        "exception_handler": "0x%08X" % syms["k_exception"],
        "restore_state": "0x%08X" % syms["k_restore_state"],
        "deliver_event_ret": "0x0",
        "entries": ["0x%08X" % e for e in entries],
        "functions": {n: "0x%08X" % v for n, v in sorted(funcs.items(), key=lambda kv: kv[1])},
        "size": ROM_SIZE,
        "crc32": "0x%08X" % (zlib.crc32(image) & 0xFFFFFFFF),
        "image_wordsum": "0x%08X" % (wordsum & 0xFFFFFFFF),
        "sha256": hashlib.sha256(image).hexdigest(),
    }
    write_atomic(a.out, image)
    write_atomic(a.layout, (json.dumps(layout, indent=1) + "\n").encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
