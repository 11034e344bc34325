#!/usr/bin/env python3
"""Builds a CD image for tests and the demo disc.

From a directory (SYSTEM.CNF, the executable, data files) it makes an ISO 9660
image with genisoimage, wraps every 2048-byte sector into a 2352-byte raw
sector (Mode 2 Form 1 by default: sync, BCD MSF header, subheader, EDC, ECC;
or Mode 1 with --mode1), writes the data track file and a cue sheet, and can
add CD audio tracks from 44.1 kHz 16-bit stereo WAV files (each stored with a
two-second pregap of silence, INDEX 00 at the file start).

Usage:
  discbuild.py --root DIR --out DISC.cue [--volume-id ID] [--mode1]
               [--iso DISC.iso] [--audio TRACK.wav ...]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import wave

RAW = 2352
USER = 2048
PREGAP_SECTORS = 150  # two seconds
SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])

SUBMODE_DATA = 0x08
SUBMODE_EOR = 0x01
SUBMODE_EOF = 0x80


def _edc_table():
    table = []
    for i in range(256):
        edc = i
        for _ in range(8):
            edc = (edc >> 1) ^ (0xD8018001 if edc & 1 else 0)
        table.append(edc)
    return table


EDC_TABLE = _edc_table()


def edc(data):
    value = 0
    table = EDC_TABLE
    for b in data:
        value = (value >> 8) ^ table[(value ^ b) & 0xFF]
    return value.to_bytes(4, "little")


def _ecc_tables():
    f = [0] * 256
    b = [0] * 256
    for i in range(256):
        j = (i << 1) ^ (0x11D if i & 0x80 else 0)
        f[i] = j & 0xFF
        b[i ^ (j & 0xFF)] = i
    return f, b


ECC_F, ECC_B = _ecc_tables()


def _ecc_plan(major_count, minor_count, major_mult, minor_inc):
    size = major_count * minor_count
    plan = []
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        seq = []
        for _ in range(minor_count):
            seq.append(index)
            index += minor_inc
            if index >= size:
                index -= size
        plan.append(seq)
    return plan


P_PLAN = _ecc_plan(86, 24, 2, 86)
Q_PLAN = _ecc_plan(52, 43, 86, 88)


def _ecc_block(src, plan, count):
    f, b_lut = ECC_F, ECC_B
    out = bytearray(count * 2)
    for major, seq in enumerate(plan):
        a = 0
        b = 0
        for idx in seq:
            t = src[idx]
            a = f[a ^ t]
            b ^= t
        a = b_lut[f[a] ^ b]
        out[major] = a
        out[major + count] = a ^ b
    return out


def add_ecc(sector, zero_address):
    """Fills the P and Q parity of a raw sector (bytes 2076..2351)."""
    src = bytearray(sector[12:12 + 2064 + 172 + 104])
    if zero_address:
        src[0:4] = b"\0\0\0\0"
    p = _ecc_block(src, P_PLAN, 86)
    src[2064:2064 + 172] = p
    q = _ecc_block(src, Q_PLAN, 52)
    sector[0x81C:0x81C + 172] = p
    sector[0x8C8:0x8C8 + 104] = q


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def msf_header(lba):
    a = lba + PREGAP_SECTORS
    return bytes([bcd(a // 4500), bcd((a // 75) % 60), bcd(a % 75)])


def raw_sector(lba, user, mode1, submode):
    s = bytearray(RAW)
    s[0:12] = SYNC
    s[12:15] = msf_header(lba)
    if mode1:
        s[15] = 1
        s[16:16 + USER] = user
        s[2064:2068] = edc(s[0:2064])
        add_ecc(s, zero_address=False)
    else:
        s[15] = 2
        sub = bytes([0, 0, submode, 0])
        s[16:20] = sub
        s[20:24] = sub
        s[24:24 + USER] = user
        s[2072:2076] = edc(s[16:2072])
        add_ecc(s, zero_address=True)
    return bytes(s)


def make_iso(root, volume_id, iso_path):
    cmd = ["genisoimage", "-quiet", "-no-pad", "-input-charset", "iso8859-1",
           "-sysid", "PLAYSTATION", "-V", volume_id, "-o", iso_path, root]
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL)


def read_wav_pcm(path):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2 or w.getframerate() != 44100:
            raise SystemExit("discbuild: %s: CD audio must be 44100 Hz, 16-bit, stereo" % path)
        return w.readframes(w.getnframes())


def publish(path):
    """Build outputs are read by whoever runs the program: 0644 whatever the umask."""
    os.chmod(path, 0o644)


def main(argv):
    ap = argparse.ArgumentParser(description="Builds a raw CD image with a cue sheet.")
    ap.add_argument("--root", required=True, help="directory that becomes the disc's file system")
    ap.add_argument("--out", required=True, help="cue sheet to write; track files go beside it")
    ap.add_argument("--volume-id", default="PSXDISC")
    ap.add_argument("--mode1", action="store_true", help="Mode 1 data sectors instead of Mode 2 Form 1")
    ap.add_argument("--iso", help="also keep the 2048-byte ISO image at this path")
    ap.add_argument("--audio", action="append", default=[], help="WAV file of a CD audio track")
    args = ap.parse_args(argv)

    if not os.path.isdir(args.root):
        raise SystemExit("discbuild: %s is not a directory" % args.root)
    out_dir = os.path.dirname(os.path.abspath(args.out))
    stem = os.path.splitext(os.path.basename(args.out))[0]
    os.makedirs(out_dir, exist_ok=True)

    with tempfile.TemporaryDirectory() as tmp:
        iso_path = os.path.join(tmp, "data.iso")
        make_iso(args.root, args.volume_id, iso_path)
        with open(iso_path, "rb") as f:
            iso = f.read()
        if args.iso:
            shutil.copyfile(iso_path, args.iso)
            publish(args.iso)

    count = len(iso) // USER
    data_name = stem + ".bin"
    with open(os.path.join(out_dir, data_name), "wb") as f:
        for lba in range(count):
            submode = SUBMODE_DATA
            if lba == count - 1:
                submode |= SUBMODE_EOR | SUBMODE_EOF
            f.write(raw_sector(lba, iso[lba * USER:(lba + 1) * USER], args.mode1, submode))
    publish(os.path.join(out_dir, data_name))

    cue = ['FILE "%s" BINARY' % data_name,
           "  TRACK 01 %s" % ("MODE1/2352" if args.mode1 else "MODE2/2352"),
           "    INDEX 01 00:00:00"]
    for n, wav in enumerate(args.audio, start=2):
        pcm = read_wav_pcm(wav)
        if len(pcm) % RAW:
            pcm += bytes(RAW - len(pcm) % RAW)
        name = "%s (Track %02d).bin" % (stem, n)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(bytes(PREGAP_SECTORS * RAW))
            f.write(pcm)
        publish(os.path.join(out_dir, name))
        cue += ['FILE "%s" BINARY' % name,
                "  TRACK %02d AUDIO" % n,
                "    INDEX 00 00:00:00",
                "    INDEX 01 00:02:00"]
    with open(args.out, "w", newline="\n") as f:
        f.write("\n".join(cue) + "\n")
    publish(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
