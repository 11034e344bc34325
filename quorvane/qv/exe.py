"""PS-X EXE files: 2,048-byte header, then the payload loaded at t_addr."""

import struct

HEADER = 2048
MAGIC = b"PS-X EXE"
RAM_END = 0x80200000


class ExeError(Exception):
    pass


class Exe:
    def __init__(self, pc0, gp0, t_addr, t_size, payload):
        self.pc0 = pc0
        self.gp0 = gp0
        self.t_addr = t_addr
        self.t_size = t_size
        self.payload = payload


def _kseg0(a):
    return a | 0x80000000 if 0 < a < 0x200000 else a


def parse_bytes(data, name="executable"):
    if len(data) < HEADER:
        raise ExeError("%s: shorter than the 2048-byte PS-X EXE header" % name)
    if data[:8] != MAGIC:
        raise ExeError("%s: not a PS-X EXE (no PS-X EXE magic)" % name)
    pc0, gp0, t_addr, t_size = struct.unpack_from("<4I", data, 16)
    pc0, t_addr = _kseg0(pc0), _kseg0(t_addr)
    if t_size == 0 or t_size % 4:
        raise ExeError("%s: payload size %d is not a positive multiple of 4" % (name, t_size))
    if (t_addr & 0x1FFFFFFF) >= 0x200000 or (t_addr & 0x1FFFFFFF) + t_size > 0x200000:
        raise ExeError("%s: payload 0x%08X+0x%X does not fit in RAM" % (name, t_addr, t_size))
    if len(data) < HEADER + t_size:
        raise ExeError("%s: file holds %d payload bytes, header says %d"
                       % (name, len(data) - HEADER, t_size))
    return Exe(pc0, gp0, t_addr, t_size, bytes(data[HEADER:HEADER + t_size]))


def parse_file(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ExeError("%s: cannot read: %s" % (path, e.strerror))
    return parse_bytes(data, path)
