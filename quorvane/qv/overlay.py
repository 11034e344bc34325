"""Native overlay libraries from overlay capture files.

A capture file ("quorvane overlay capture v2") holds windows of guest RAM
with the addresses the interpreter executed and entered. Each window becomes
one shared library of the overlay cache: its functions translated in the game
form, built against overlay_lib.h (which routes every runtime helper through
the callback table the runtime hands to overlay_init), with the ".ranges"
manifest the loader reads beside it."""

import base64
import binascii
import json
import os
import re
import subprocess
import tempfile
import zlib

from . import discover, emit, outfiles

CAPTURE_SCHEMA = "quorvane overlay capture v2"
RAM_BYTES = 0x200000
MAX_RANGES = 16
KSEG0 = 0x80000000


class OverlayError(Exception):
    pass


def lib_name(addr):
    return "func_%08X" % (KSEG0 | (addr & 0x1FFFFFFF))


class OverlayEmitter(emit.FunctionEmitter):
    """The game form, entered at any address through the resume switch: an
    address that is neither the entry nor a resume point reports a bad entry
    and leaves, so that the runtime interprets the call instead."""

    def emit(self):
        text, resumes = super().emit()
        entry = self.fn.entry
        head = "void %s(CPUState *cpu) {\n" % self.form.name_of(entry)
        switch = self.entry_switch(entry, resumes)
        text = text.replace(head, head + switch, 1)
        return text, resumes

    @staticmethod
    def resume_switch(resumes):
        return []

    @staticmethod
    def entry_switch(entry, resumes):
        out = ["    if (cpu->pc != 0u) {",
               "        const u32 resume = cpu->pc;",
               "        cpu->pc = 0u;",
               "        switch (resume) {",
               "        case %s: break;" % emit.h8(entry)]
        for s in resumes:
            out.append("        case %s: goto L_%08X;" % (emit.h8(s), s))
        out += ["        default: ovl_bad_entry(%s, resume); return;" % emit.h8(entry),
                "        }", "    }"]
        return "\n".join(out) + "\n"


def read_captures(path):
    """The windows of one capture file: (load address, bytes, seeds)."""
    try:
        with open(path, encoding="ascii") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        raise OverlayError("%s: cannot read capture file: %s" % (path, e))
    if not isinstance(doc, list):
        raise OverlayError("%s: not a capture file (expected a list of windows)" % path)
    out = []
    for n, w in enumerate(doc):
        if not isinstance(w, dict) or w.get("schema") != CAPTURE_SCHEMA:
            raise OverlayError("%s: window %d is not a %s window" % (path, n, CAPTURE_SCHEMA))
        try:
            load = int(w["load_addr"], 16)
            size = int(w["size"])
            data = base64.b64decode(w["bytes_b64"], validate=True)
            seeds = [int(s, 16) for s in w.get("seeds", [])] + \
                    [int(s, 16) for s in w.get("dispatch_entry_pcs", [])]
            executed = {int(s, 16) for s in w.get("executed_pcs", [])}
        except (KeyError, ValueError, TypeError, binascii.Error) as e:
            raise OverlayError("%s: window %d is malformed: %s" % (path, n, e))
        phys = load & 0x1FFFFFFF
        if len(data) != size or load & 0xFFF or phys >= RAM_BYTES or size > RAM_BYTES - phys:
            raise OverlayError("%s: window %d does not fit guest RAM" % (path, n))
        # Code entered by a call inside the interpreter has no dispatch entry:
        # the first word of every run of executed words is a seed as well.
        seeds += [a for a in executed if a - 4 not in executed]
        out.append((KSEG0 | phys, data, sorted({KSEG0 | (s & 0x1FFFFFFF) for s in seeds})))
    return out


def _unsupported(w):
    op, rs, rt = w >> 26, (w >> 21) & 31, (w >> 16) & 31
    return (16 <= op <= 19 and rs == 8) or (op == 1 and rt & 0xE) or 20 <= op <= 23


def _transfer(w):
    op, funct = w >> 26, w & 63
    return funct in (8, 9) if op == 0 else (op == 1 or 2 <= op <= 7)


def delay_slot_rule(word_at, start, length):
    """The runtime's code check over one range: no unsupported branch form and
    every jump or branch keeps a plain delay slot inside the range."""
    end = start + length
    for a in range(start, end, 4):
        w = word_at(a)
        if _unsupported(w):
            return False
        if _transfer(w):
            if a + 4 >= end:
                return False
            s = word_at(a + 4)
            if _unsupported(s) or _transfer(s):
                return False
    return True


def library_functions(base, data, seeds):
    """Translatable functions of one window: (entry, range start, length, C text, callees)."""
    region = discover.Region(base, data, "game")
    image = discover.Image([region])
    seeds = [s for s in seeds if region.contains(s)]
    if not seeds:
        return []
    funcs = [f for f in discover.discover(image, seeds, "game") if f.entry in f.insns]
    native = {f.entry for f in funcs} | {e for f in funcs for e in emit.wrapped_entries(f)}
    form = emit.Form("game", lib_name)
    out = []
    for f in funcs:
        start, length = f.entry, f.code_end - f.entry
        if not delay_slot_rule(region.word, start, length):
            continue
        fe = OverlayEmitter(f, form, native, native)
        text, _ = fe.emit()
        entries = [f.entry] + list(fe.inner_entries)
        out.append((entries, start, length, text, fe.callees))
    return out


def _store_calls(text):
    return re.sub(r"cpu->write_(word|half|byte)\(", r"ovl_write_\1(cpu, ", text)


def library_source(funcs, pair_id):
    protos = set()
    for entries, _, _, _, callees in funcs:
        protos |= {lib_name(e) for e in entries} | {lib_name(c) for c in callees}
    src = [outfiles.BANNER, '#include "overlay_lib.h"', ""]
    src += ["void %s(CPUState *cpu);" % p for p in sorted(protos)]
    for entries, _, _, _, _ in funcs:
        if len(entries) > 1:
            src.append("void %s(CPUState *cpu, u32 entry);" % emit.body_name(entries[0]))
    src.append("")
    for _, _, _, text, _ in funcs:
        # tcc takes no attributes on labels
        src.append(_store_calls(text).replace(" __attribute__((unused));", ";"))
    src.append("OVERLAY_LIB_EXPORTS(0x%016XULL)" % pair_id)
    return "\n".join(src) + "\n"


def manifest_text(funcs, pair_id, data, base):
    lines = ["# quorvane overlay provenance hosted-v1", "P %X" % pair_id]
    seen = set()
    for entries, start, length, _, _ in funcs:
        off = start - base
        crc = zlib.crc32(data[off:off + length]) & 0xFFFFFFFF
        for e in entries:
            if e & 0x1FFFFFFF in seen:
                continue
            seen.add(e & 0x1FFFFFFF)
            lines.append("F %08X %08X" % (e, crc))
            lines.append("R %08X %X" % (start, length))
    return "\n".join(lines) + "\n"


def compile_library(source, out_path, include_dir, compiler, tcc_path=None):
    """Builds source into out_path (through a temporary beside it)."""
    d = os.path.dirname(out_path)
    fd, c_path = tempfile.mkstemp(prefix=".ovl_", suffix=".c", dir=d)
    with os.fdopen(fd, "w", encoding="ascii") as f:
        f.write(source)
    tmp_so = out_path + ".tmp"
    if compiler == "tcc":
        cmd = [tcc_path or "tcc", "-shared", "-w", "-I", include_dir, "-o", tmp_so, c_path]
    else:
        cmd = ["gcc", "-shared", "-fPIC", "-O1", "-w", "-I", include_dir,
               "-o", tmp_so, c_path]
    try:
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            raise OverlayError("%s failed for %s:\n%s" % (compiler, out_path, run.stderr[-2000:]))
        os.chmod(tmp_so, 0o755)
        os.replace(tmp_so, out_path)
    finally:
        for p in (c_path, tmp_so):
            if os.path.exists(p):
                os.unlink(p)


def build_window(base, data, seeds, cache_dir, include_dir, compiler, tcc_path=None):
    """One library for one window; its path, or None when nothing translated."""
    funcs = library_functions(base, data, seeds)
    if not funcs:
        return None
    checksum = zlib.crc32(data) & 0xFFFFFFFF
    pair_id = (zlib.crc32(data, 0x5A5A5A5A) << 32 | checksum) & 0xFFFFFFFFFFFFFFFF
    stem = "%08X_%08X" % (base & 0x1FFFFFFF, checksum)
    so_path = os.path.join(cache_dir, stem + ".so")
    if os.path.exists(so_path):
        return so_path
    outfiles.write_atomic(os.path.join(cache_dir, stem + ".ranges"), manifest_text(funcs, pair_id, data, base))
    compile_library(library_source(funcs, pair_id), so_path, include_dir, compiler, tcc_path)
    return so_path
