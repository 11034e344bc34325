#!/usr/bin/env python3
"""Writes a package archive (.vellpak, a ZIP file) for the mod store tests.

Usage: make_vellpak.py SPEC.json

SPEC is a JSON object {"archives": [ARCHIVE, ...]}, one Python start for
every archive a test needs. An ARCHIVE is an object:
  out:      path of the archive to write
  entries:  list of {name, text | hex, method: "stored"|"deflated", level: 0-9}
            (a name ending in "/" is a directory entry)
  comment_bytes: length of a ZIP comment to append (optional)
  mutate:   optional list of damages applied to the finished bytes:
            {"kind": "encrypt", "entry": NAME}      set flag bit 0 of that record
            {"kind": "corrupt", "entry": NAME}      flip the first payload byte
            {"kind": "declare_size", "entry": NAME, "size": N}
                                                     central uncompressed size
            {"kind": "truncate_directory", "bytes": N}
                                                     cut N bytes off the end of
                                                     the central directory
"""
import json
import struct
import sys
import zipfile


def build(spec):
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for e in spec["entries"]:
            info = zipfile.ZipInfo(e["name"], date_time=(2020, 1, 1, 0, 0, 0))
            method = e.get("method", "deflated")
            info.compress_type = zipfile.ZIP_DEFLATED if method == "deflated" else zipfile.ZIP_STORED
            if "hex" in e:
                data = bytes.fromhex(e["hex"])
            else:
                data = e.get("text", "").encode("utf-8")
            level = e.get("level")
            z.writestr(info, data, compresslevel=level)
        if spec.get("comment_bytes"):
            z.comment = b"c" * spec["comment_bytes"]
    return bytearray(buf.getvalue())


def end_record(data):
    at = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, at + 10)
    return at, count, size, offset


def central_records(data):
    at, count, size, offset = end_record(data)
    pos = offset
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, pos + 28)
        name = bytes(data[pos + 46:pos + 46 + n]).decode("utf-8", "replace")
        yield pos, name
        pos += 46 + n + m + k


def find_record(data, name):
    for pos, n in central_records(data):
        if n == name:
            return pos
    raise SystemExit("no entry " + name)


def mutate(data, m):
    kind = m["kind"]
    if kind == "encrypt":
        pos = find_record(data, m["entry"])
        flags = struct.unpack_from("<H", data, pos + 8)[0]
        struct.pack_into("<H", data, pos + 8, flags | 1)
    elif kind == "corrupt":
        pos = find_record(data, m["entry"])
        local = struct.unpack_from("<I", data, pos + 42)[0]
        n, x = struct.unpack_from("<HH", data, local + 26)
        data[local + 30 + n + x] ^= 0xFF
    elif kind == "declare_size":
        pos = find_record(data, m["entry"])
        struct.pack_into("<I", data, pos + 24, m["size"])
    elif kind == "truncate_directory":
        at, count, size, offset = end_record(data)
        cut = m["bytes"]
        del data[at - cut:at]
    else:
        raise SystemExit("unknown mutation " + kind)
    return data


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        spec = json.load(f)
    for archive in spec["archives"]:
        data = build(archive)
        for m in archive.get("mutate", []):
            data = mutate(data, m)
        with open(archive["out"], "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
