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


def _dirrec(name, lba, size, is_dir):
    n = name.encode("ascii")
    ln = 33 + len(n) + (1 - len(n) % 2)
    r = bytearray(ln)
    r[0] = ln
    struct.pack_into("<I", r, 2, lba)
    struct.pack_into(">I", r, 6, lba)
    struct.pack_into("<I", r, 10, size)
    struct.pack_into(">I", r, 14, size)
    r[25] = 2 if is_dir else 0
    r[32] = len(n)
    r[33:33 + len(n)] = n
    return bytes(r)


def make_iso(files, raw=False):
    """A small ISO 9660 image with the given root files (name -> bytes); raw wraps
    every sector as a 2352-byte Mode 2 Form 1 sector."""
    sectors = [bytes(2048)] * 16
    root_lba = 18
    lba = 19
    recs = [_dirrec("\x00", root_lba, 2048, True), _dirrec("\x01", root_lba, 2048, True)]
    blobs = []
    for name, data in files.items():
        recs.append(_dirrec(name + ";1", lba, len(data), False))
        blobs.append(data)
        lba += (len(data) + 2047) // 2048
    pvd = bytearray(2048)
    pvd[0] = 1
    pvd[1:6] = b"CD001"
    pvd[6] = 1
    pvd[156:156 + 34] = _dirrec("\x00", root_lba, 2048, True)
    term = bytearray(2048)
    term[0] = 255
    term[1:6] = b"CD001"
    root = b"".join(recs)
    sectors += [bytes(pvd), bytes(term), root + bytes(2048 - len(root))]
    for data in blobs:
        padded = data + bytes((-len(data)) % 2048)
        sectors += [padded[i:i + 2048] for i in range(0, len(padded), 2048)]
    if not raw:
        return b"".join(sectors)
    out = bytearray()
    for i, s in enumerate(sectors):
        out += b"\x00" + b"\xFF" * 10 + b"\x00" + bytes([0, 2, i, 2]) + bytes(8) + s + bytes(280)
    return bytes(out)
