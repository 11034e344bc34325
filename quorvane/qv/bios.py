"""BIOS form: translate a ROM image plus its layout description into one
source file and its dispatch file.

Layout description (JSON, or TOML with the same keys; numbers may be hex
strings):
  kernel: {ram_lo, ram_hi, rom_off}   kernel code copied from ROM offset rom_off
                                      to RAM [ram_lo, ram_hi) and run there
  shell:  {ram_lo, length, rom_off}   shell copied to RAM and run there (optional)
  entries: [address, ...]             further function entries (run addresses)
  deliver_event_ret: address          (optional, default 0)
  reset, bev_vector, exception_handler, shell_entry: further entries (optional)
  restore_state: entry of the routine that reloads ra and sp from a buffer
                 (optional; its returns leave a running interrupt handler)
  silent_unknown_key: key             (optional, default none)
The reset vector 0xBFC00000 is always an entry; list the exception vector
and other entries the code reaches only through computed jumps.
"""

import hashlib
import json
import os
import zlib

from . import discover, emit, outfiles
from .emit import h8

ROM_BASE = 0xBFC00000
ROM_PHYS = 0x1FC00000
ROM_SIZE = 0x80000
RESET = 0xBFC00000
IMAGE_ID = "OPENBIOS"


class LayoutError(Exception):
    pass


def _num(v, what):
    if isinstance(v, int) and not isinstance(v, bool):
        return v & 0xFFFFFFFF
    if isinstance(v, str):
        try:
            return int(v, 16) & 0xFFFFFFFF
        except ValueError:
            pass
    raise LayoutError("%s: expected a number or hex string, got %r" % (what, v))


def load_layout(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise LayoutError("%s: cannot read: %s" % (path, e.strerror))
    try:
        if path.endswith(".toml"):
            import tomllib
            data = tomllib.loads(raw.decode("utf-8"))
        else:
            data = json.loads(raw.decode("utf-8"))
    except Exception as e:  # noqa: BLE001 - report any parse failure with the file name
        raise LayoutError("%s: %s" % (path, e))
    return parse_layout(data, path)


def parse_layout(data, name="layout"):
    if not isinstance(data, dict) or "kernel" not in data:
        raise LayoutError("%s: missing kernel window (kernel = {ram_lo, ram_hi, rom_off})" % name)
    k = data["kernel"]
    lay = {
        "kernel_lo": _num(k.get("ram_lo"), "kernel.ram_lo"),
        "kernel_hi": _num(k.get("ram_hi"), "kernel.ram_hi"),
        "kernel_rom_off": _num(k.get("rom_off"), "kernel.rom_off"),
        "shell_lo": 0, "shell_len": 0, "shell_rom_off": 0,
        "entries": [_num(e, "entries") for e in data.get("entries", [])] +
                   [_num(data[k], k) for k in ("reset", "bev_vector", "exception_handler",
                                               "shell_entry", "restore_state") if k in data],
        "restore_state": _num(data["restore_state"], "restore_state") if "restore_state" in data else None,
        "shell_entry": None,
        "deliver_event_ret": _num(data.get("deliver_event_ret", 0), "deliver_event_ret"),
        "silent_unknown_key": _num(data.get("silent_unknown_key", 0xFFFFFFFF), "silent_unknown_key"),
    }
    if not (0 <= lay["kernel_lo"] < lay["kernel_hi"] <= 0x200000):
        raise LayoutError("%s: kernel window [0x%X, 0x%X) is not inside RAM"
                          % (name, lay["kernel_lo"], lay["kernel_hi"]))
    if "shell" in data:
        s = data["shell"]
        lay["shell_lo"] = _num(s.get("ram_lo"), "shell.ram_lo")
        lay["shell_len"] = _num(s.get("length"), "shell.length")
        lay["shell_rom_off"] = _num(s.get("rom_off"), "shell.rom_off")
        if lay["shell_lo"] + lay["shell_len"] > 0x200000 or lay["shell_len"] == 0:
            raise LayoutError("%s: shell window is not inside RAM" % name)
        lay["shell_entry"] = _num(data.get("shell_entry", lay["shell_lo"]), "shell_entry") & 0x1FFFFFFF
    return lay


def bios_key(a, lay):
    """The dispatcher's key of a guest address for this image."""
    p = a & 0x1FFFFFFF
    k = p if p >= 0x800000 else a & 0x1FFFFF
    kr = ROM_PHYS + lay["kernel_rom_off"]
    klen = lay["kernel_hi"] - lay["kernel_lo"]
    if 0 <= k - kr < klen:
        k = k - kr + lay["kernel_lo"]
    if lay["shell_len"] and 0 <= k - lay["shell_lo"] < lay["shell_len"]:
        k = k - lay["shell_lo"] + ROM_PHYS + lay["shell_rom_off"]
    return k


def digests(rom):
    words = rom[:ROM_SIZE] + bytes(max(0, ROM_SIZE - len(rom)))
    wordsum = sum(int.from_bytes(words[i:i + 4], "little") for i in range(0, ROM_SIZE, 4)) & 0xFFFFFFFF
    return {
        "size": len(rom),
        "crc32": zlib.crc32(rom) & 0xFFFFFFFF,
        "wordsum": wordsum,
        "sha256": hashlib.sha256(rom).hexdigest(),
    }


def build_image(rom, lay):
    klen = lay["kernel_hi"] - lay["kernel_lo"]
    ko = lay["kernel_rom_off"]
    if ko + klen > len(rom):
        raise LayoutError("kernel copy 0x%X+0x%X lies outside the %d-byte ROM" % (ko, klen, len(rom)))
    regions = []
    holes = [(ko, ko + klen)]
    kernel = discover.Region(0x80000000 + lay["kernel_lo"], rom[ko:ko + klen], "kernel", name="kernel")
    regions.append(kernel)
    if lay["shell_len"]:
        so, sl = lay["shell_rom_off"], lay["shell_len"]
        if so + sl > len(rom):
            raise LayoutError("shell copy 0x%X+0x%X lies outside the ROM" % (so, sl))
        regions.append(discover.Region(0x80000000 + lay["shell_lo"], rom[so:so + sl], "shell",
                                       name="shell"))
        holes.append((so, so + sl))
    # ROM code outside the copied windows, run at its KSEG1 address
    pos = 0
    for lo, hi in sorted(holes):
        if lo > pos:
            regions.append(discover.Region(ROM_BASE + pos, rom[pos:lo], "rom", name="rom"))
        pos = max(pos, hi)
    if pos < len(rom):
        regions.append(discover.Region(ROM_BASE + pos, rom[pos:], "rom", name="rom"))
    return discover.Image(regions)


def translate_rom(rom, lay):
    image = build_image(rom, lay)
    seeds = [RESET] + list(lay["entries"])
    funcs = discover.discover(image, seeds, "bios")
    if lay.get("restore_state") is not None:
        for f in funcs:
            if f.entry == lay["restore_state"]:
                f.restore_state = True
    return funcs, image


def write_bios_layer(rom, lay, funcs, image, out_dir, prefix="OpenBIOS", listed=()):
    """Writes <prefix>.c, then <prefix>_dispatch.c. listed: entries that must have
    a row even when their code is not translated (unknown-dispatch stubs)."""
    os.makedirs(out_dir, exist_ok=True)
    key_of = lambda a: bios_key(a, lay)  # noqa: E731
    name_of = lambda a: "%s_func_%08X" % (prefix, key_of(a))  # noqa: E731
    funcs = [f for f in funcs if f.entry in f.insns]
    native = {f.entry for f in funcs}
    form = emit.Form("bios", name_of, entry_value=key_of, spin_skip=True)
    rows = {}        # key -> function name
    bodies = []
    parts = []
    stubs = []
    for f in funcs:
        fe = emit.FunctionEmitter(f, form, native, native)
        text, resumes = fe.emit()
        parts.append(text)
        k = key_of(f.entry)
        rows[k] = name_of(f.entry)
    for f, text in zip(funcs, parts):
        fe_name = name_of(f.entry)
        for r in sorted(a for a in f.starts if a != f.entry and a in f.insns):
            k = key_of(r)
            if k in rows:
                continue
            stub = "%s_cont_%08X" % (fe_name, r)
            stubs.append("void %s(CPUState *cpu) {\n    cpu->pc = %s;\n    %s(cpu);\n}\n"
                         % (stub, h8(r), fe_name))
            rows[k] = stub
    for a in listed:
        k = key_of(a)
        if k in rows or image.region_of(a) is None:
            continue
        name = "%s_func_%08X" % (prefix, k)
        stubs.append("void %s(CPUState *cpu) {\n    psx_unknown_dispatch(cpu, %s, %s);\n}\n"
                     % (name, h8(a), h8(k)))
        rows[k] = name
    klo, khi = lay["kernel_lo"], lay["kernel_hi"]
    for f in funcs:
        if f.region.kind != "kernel":
            continue
        start, end = f.entry & 0x1FFFFF, f.code_end & 0x1FFFFF
        for k in [key_of(f.entry)] + [key_of(r) for r in f.starts if r in f.insns]:
            if klo <= k < khi and rows.get(k, "").startswith(name_of(f.entry)):
                bodies.append((k, start, end))
    bodies = sorted(set(bodies))
    names = sorted(set(rows.values()))
    src = [outfiles.BANNER, emit.HEADER_INCLUDE, ""]
    src += ["void %s(CPUState *cpu);" % n for n in names]
    src.append("")
    src += parts + stubs
    main_path = os.path.join(out_dir, "%s.c" % prefix)
    outfiles.write_atomic(main_path, "\n".join(src))
    dg = digests(rom)
    d = [outfiles.BANNER, emit.HEADER_INCLUDE, ""]
    d += ["void %s(CPUState *cpu);" % n for n in names]
    d.append("")
    keys = sorted(rows)
    d.append("const BiosDispatchEntry %s_dispatch_table[%d] = {" % (prefix, max(1, len(keys))))
    d += ["    {%s, %s}," % (h8(k), rows[k]) for k in keys] or ["    {0xFFFFFFFFu, 0},"]
    d.append("};")
    d.append("const u32 %s_dispatch_table_count = %du;" % (prefix, len(keys)))
    d.append("const KernelBody %s_psx_bios_kernel_bodies[%d] = {" % (prefix, max(1, len(bodies))))
    d += ["    {%s, %s, %s}," % (h8(k), h8(s), h8(e)) for k, s, e in bodies] or ["    {0u, 0u, 0u},"]
    d.append("};")
    d.append("const u32 %s_psx_bios_kernel_body_count = %du;" % (prefix, len(bodies)))
    d.append("const PsxBiosImage %s_psx_bios_image = {" % prefix)
    d.append("    %s, %s, %s, %s, %s," % (h8(klo), h8(khi), h8(lay["kernel_rom_off"]),
                                          h8(lay["shell_entry"] or lay["shell_lo"]),
                                          h8(lay["deliver_event_ret"])))
    d.append("    %du, %s, %s," % (dg["size"], h8(dg["crc32"]), h8(dg["wordsum"])))
    d.append('    "%s", "%s", 1u' % (dg["sha256"], IMAGE_ID))
    d.append("};")
    shell_key = ROM_PHYS + lay["shell_rom_off"] if lay["shell_len"] else 0
    d.append("const PsxBiosLayout %s_psx_bios_layout = {%s, %s, %s};"
             % (prefix, h8(lay["shell_len"]), h8(shell_key), h8(lay["silent_unknown_key"])))
    d.append("")
    d.append("__attribute__((constructor)) void psx_cps_mark_bios_ctor(void) {")
    d.append("    g_psx_cps_mode = 1;")
    d.append("}")
    disp_path = os.path.join(out_dir, "%s_dispatch.c" % prefix)
    outfiles.write_atomic(disp_path, "\n".join(d) + "\n")
    return [main_path, disp_path], rows, bodies, dg
