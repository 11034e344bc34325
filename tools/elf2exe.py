#!/usr/bin/env python3
"""Writes a PS-X EXE from a linked 32-bit little-endian MIPS ELF program.

The payload covers the loadable bytes of the program from its lowest load
address to the end of its last initialised byte, zero-filled between
segments and padded to a multiple of 2,048 bytes. The header holds the
entry point, the initial gp (symbol _gp), the load address and size, the BSS
([__bss_start, _end) when those symbols exist), the initial stack
(__stack_top, offset 0) and a region marker.

Usage: elf2exe.py input.elf output.exe [--region TEXT]
"""
import argparse
import struct
import sys

HEADER_SIZE = 2048
PAGE = 2048
RAM_END = 0x80200000
REGION_DEFAULT = "Sony Computer Entertainment Inc. for North America area"
REGION_OFFSET = 0x4C

PT_LOAD = 1
SHT_SYMTAB = 2
EM_MIPS = 8


class Elf2ExeError(Exception):
    pass


def read_elf(data, path):
    if len(data) < 52 or data[:4] != b"\x7fELF":
        raise Elf2ExeError(f"{path}: not an ELF file")
    if data[4] != 1 or data[5] != 1:
        raise Elf2ExeError(f"{path}: not a 32-bit little-endian ELF file")
    (e_type, e_machine, _ver, e_entry, e_phoff, e_shoff, _flags, _ehsize, e_phentsize,
     e_phnum, e_shentsize, e_shnum, _shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
    if e_machine != EM_MIPS:
        raise Elf2ExeError(f"{path}: not a MIPS program (machine {e_machine})")
    if e_type != 2:
        raise Elf2ExeError(f"{path}: not an executable (type {e_type})")

    segments = []
    for i in range(e_phnum):
        off = e_phoff + i * e_phentsize
        if off + 32 > len(data):
            raise Elf2ExeError(f"{path}: program header {i} lies outside the file")
        p_type, p_offset, p_vaddr, _paddr, p_filesz, p_memsz, _pflags, _align = \
            struct.unpack_from("<IIIIIIII", data, off)
        if p_type != PT_LOAD or p_filesz == 0:
            continue
        if p_offset + p_filesz > len(data):
            raise Elf2ExeError(f"{path}: segment {i} lies outside the file")
        segments.append((p_vaddr, data[p_offset:p_offset + p_filesz]))

    symbols = {}
    for i in range(e_shnum):
        off = e_shoff + i * e_shentsize
        if off + 40 > len(data):
            raise Elf2ExeError(f"{path}: section header {i} lies outside the file")
        (_name, sh_type, _flags, _addr, sh_offset, sh_size, sh_link, _info, _align,
         sh_entsize) = struct.unpack_from("<IIIIIIIIII", data, off)
        if sh_type != SHT_SYMTAB or sh_entsize < 16:
            continue
        str_off = e_shoff + sh_link * e_shentsize
        str_base, str_size = struct.unpack_from("<II", data, str_off + 16)
        for s in range(sh_size // sh_entsize):
            st_name, st_value = struct.unpack_from("<II", data, sh_offset + s * sh_entsize)
            if st_name == 0 or st_name >= str_size:
                continue
            end = data.index(b"\0", str_base + st_name)
            symbols[data[str_base + st_name:end].decode("ascii", "replace")] = st_value
    return e_entry, segments, symbols


def build_exe(elf_data, path, region=REGION_DEFAULT):
    entry, segments, symbols = read_elf(elf_data, path)
    if not segments:
        raise Elf2ExeError(f"{path}: no loadable bytes")
    t_addr = min(v for v, _ in segments)
    end = max(v + len(b) for v, b in segments)
    t_size = (end - t_addr + PAGE - 1) // PAGE * PAGE
    if t_addr < 0x80000000 or t_addr + t_size > RAM_END:
        raise Elf2ExeError(
            f"{path}: program at 0x{t_addr:08X}-0x{t_addr + t_size:08X} does not fit guest RAM")
    payload = bytearray(t_size)
    for vaddr, blob in segments:
        payload[vaddr - t_addr:vaddr - t_addr + len(blob)] = blob

    gp = symbols.get("_gp", 0)
    bss_start = symbols.get("__bss_start", 0)
    bss_end = symbols.get("_end", bss_start)
    stack = symbols.get("__stack_top", 0)

    header = bytearray(HEADER_SIZE)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<11I", header, 0x10,
                     entry, gp, t_addr, t_size, 0, 0,
                     bss_start if bss_end > bss_start else 0, max(bss_end - bss_start, 0),
                     stack, 0, 0)
    marker = region.encode("ascii")[:HEADER_SIZE - REGION_OFFSET - 1]
    header[REGION_OFFSET:REGION_OFFSET + len(marker)] = marker
    return bytes(header) + bytes(payload)


def main(argv):
    ap = argparse.ArgumentParser(description="Write a PS-X EXE from a MIPS ELF program.")
    ap.add_argument("elf")
    ap.add_argument("exe")
    ap.add_argument("--region", default=REGION_DEFAULT)
    args = ap.parse_args(argv)
    try:
        with open(args.elf, "rb") as f:
            data = f.read()
        exe = build_exe(data, args.elf, args.region)
        with open(args.exe + ".tmp", "wb") as f:
            f.write(exe)
        import os
        os.chmod(args.exe + ".tmp", 0o644)  # readable by everyone, whatever the umask
        os.replace(args.exe + ".tmp", args.exe)
    except (OSError, Elf2ExeError, struct.error, ValueError) as e:
        print(f"elf2exe: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
