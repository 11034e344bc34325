"""Helpers for the translator's Python tests: assembling guest snippets and
building PS-X EXEs in memory."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SOURCE_DIR = os.environ.get("PSX_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "quorvane"))

AS = shutil.which("mipsel-linux-gnu-as")
OBJCOPY = shutil.which("mipsel-linux-gnu-objcopy")
LD = shutil.which("mipsel-linux-gnu-ld")


def assemble(text, base=0x80010000):
    """Raw little-endian words of the assembly text linked at base."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "s.S")
        obj = os.path.join(d, "s.o")
        binp = os.path.join(d, "s.bin")
        with open(src, "w") as f:
            f.write("    .set noreorder\n    .set noat\n    .text\n" + text + "\n")
        subprocess.run([AS, "-march=r3000", "-EL", "-o", obj, src], check=True)
        elf = os.path.join(d, "s.elf")
        subprocess.run([LD, "-EL", "-Ttext", "0x%08X" % base, "-e", "0x%08X" % base,
                        "--no-warn-rwx-segments", "-o", elf, obj], check=True)
        subprocess.run([OBJCOPY, "-O", "binary", "-j", ".text", elf, binp], check=True)
        with open(binp, "rb") as f:
            return f.read()


def make_exe(payload, t_addr=0x80010000, pc0=None):
    size = (len(payload) + 2047) & ~2047
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<4I", header, 16, pc0 if pc0 is not None else t_addr, 0, t_addr, size)
    return bytes(header) + payload + bytes(size - len(payload))
