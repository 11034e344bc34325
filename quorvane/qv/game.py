"""Game form: translate a PS-X EXE into function files and a dispatch file."""

import os
import re

from . import discover, emit, outfiles
from .emit import h8

FUNCS_PER_FILE = 256


def game_name(addr):
    return "func_%08X" % addr


# addiu $sp, $sp, imm: with a negative imm the usual first word of a function.
PROLOGUE_MASK, PROLOGUE = 0xFFFF8000, 0x27BD8000


def apply_patches(exe, payload, patches, strict, log):
    """Writes each (address, expected, replacement) into payload, the
    translated copy. A patch outside the executable or whose expected word
    differs is an error in strict mode and skipped (with a log line) otherwise."""
    for addr, expected, replacement in patches:
        off = (addr & 0x1FFFFFFF) - (exe.t_addr & 0x1FFFFFFF)
        if not 0 <= off <= len(payload) - 4:
            problem = "patch at 0x%08X lies outside the executable" % addr
        else:
            cur = int.from_bytes(payload[off:off + 4], "little")
            if cur == expected:
                payload[off:off + 4] = replacement.to_bytes(4, "little")
                continue
            problem = "patch at 0x%08X: expected 0x%08X, image holds 0x%08X" % (addr, expected, cur)
        if strict:
            raise ValueError(problem)
        log(problem + "; skipped")


def prologue_seeds(region, funcs):
    """Words outside every discovered function that open a stack frame: code
    that no call or jump reaches directly (called through pointers)."""
    covered = {a for f in funcs for a in f.insns}
    return [a for a in range(region.base, region.base + region.size, 4)
            if a not in covered and region.word(a) & PROLOGUE_MASK == PROLOGUE]


def translate_exe(exe, extra_seeds=(), patches=(), strict=True, whole_image=False, log=None):
    """Returns (functions, image). patches: (address, expected, replacement) words,
    applied to the translated copy only. whole_image adds the stack-frame
    openings that recursive descent from the seeds does not reach."""
    payload = bytearray(exe.payload)
    apply_patches(exe, payload, patches, strict, log or (lambda m: None))
    region = discover.Region(exe.t_addr, bytes(payload), "game")
    image = discover.Image([region])
    seeds = [exe.pc0] + [s | 0x80000000 if s < 0x200000 else s for s in extra_seeds]
    funcs = discover.discover(image, seeds, "game", entry_point=exe.pc0)
    if whole_image:
        more = prologue_seeds(region, funcs)
        if more:
            funcs = discover.discover(image, seeds + more, "game", entry_point=exe.pc0)
    funcs = [f for f in funcs if f.entry in f.insns]
    return funcs, image


REF_BYTES_PER_LINE = 24


def text_reference(exe):
    """The code this layer was translated from: the executable's payload as
    the BIOS loads it at t_addr (before any translation patch). The runtime
    runs the layer only on a disc whose boot executable holds these bytes."""
    payload = bytes(exe.payload)
    d = ["const u32 k_psx_game_text_ref_address = %s;" % h8(exe.t_addr),
         "const u32 k_psx_game_text_ref_size = %du;" % len(payload),
         "const u8 k_psx_game_text_ref[%d] = {" % max(1, len(payload))]
    for k in range(0, len(payload), REF_BYTES_PER_LINE):
        d.append("    " + ",".join(str(b) for b in payload[k:k + REF_BYTES_PER_LINE]) + ",")
    if not payload:
        d.append("    0,")
    d.append("};")
    return d


def layer_files(out_dir, stem):
    """The files of the game layer <stem> in out_dir: its dispatch file (the
    marker the build and the setup host look for) first, then its function
    files <stem>_NNN.c."""
    try:
        names = os.listdir(out_dir)
    except FileNotFoundError:
        return []
    part = re.compile(re.escape(stem) + r"_[0-9]{3}\.c$")
    marker = stem + "_dispatch.c"
    parts = sorted(n for n in names if part.match(n))
    return [os.path.join(out_dir, n) for n in ([marker] if marker in names else []) + parts]


def remove_game_layer(out_dir, stem):
    """Removes an earlier layer of the same stem, marker first, so that a
    smaller game never leaves a larger one's function files behind and an
    interrupted removal leaves no marker over a partial layer. Returns the
    number of files removed."""
    files = layer_files(out_dir, stem)
    for path in files:
        os.unlink(path)
    return len(files)


def write_game_layer(exe, funcs, out_dir, stem, never_native=(), file_count=None):
    """Writes <stem>_NNN.c files, then <stem>_dispatch.c. Returns the paths.
    file_count fixes the number of function files (some may hold no function)."""
    os.makedirs(out_dir, exist_ok=True)
    native = {f.entry for f in funcs}
    native |= {e for f in funcs for e in emit.wrapped_entries(f)}
    form = emit.Form("game", game_name, spin_skip=True)
    never = {a & 0x1FFFFFFF for a in never_native}
    range_owner = []
    rows = []     # (address, resume, range index, fn name)
    ranges = []
    written = []
    if file_count is None:
        file_count = max(1, (len(funcs) + FUNCS_PER_FILE - 1) // FUNCS_PER_FILE)
    per = max(1, (len(funcs) + file_count - 1) // file_count)
    chunks = [funcs[k * per:(k + 1) * per] for k in range(file_count)]
    for n, chunk in enumerate(chunks):
        parts = []
        protos = set()
        bodies = []
        for f in chunk:
            fe = emit.FunctionEmitter(f, form, native, native)
            text, resumes = fe.emit()
            parts.append(text)
            protos.add(game_name(f.entry))
            protos |= {game_name(c) for c in fe.callees}
            idx = len(ranges)
            span = (f.entry, f.code_end - f.entry)
            ranges.append(span)
            range_owner.append(f.entry)
            rows.append((f.entry, 0, idx, game_name(f.entry)))
            for r in resumes:
                if r not in native:
                    rows.append((r, r, idx, game_name(f.entry)))
            if fe.inner_entries:
                bodies.append(emit.body_name(f.entry))
            # an inner entry's row names its wrapper and repeats the function's range
            for e in fe.inner_entries:
                protos.add(game_name(e))
                rows.append((e, 0, len(ranges), game_name(e)))
                ranges.append(span)
                range_owner.append(e)
        src = [outfiles.BANNER, "#define PSX_GEN_FORCE_INLINE 1", emit.HEADER_INCLUDE, ""]
        src += ["void %s(CPUState *cpu);" % p for p in sorted(protos)]
        src += ["void %s(CPUState *cpu, u32 entry);" % b for b in bodies]
        src.append("")
        src += parts
        path = os.path.join(out_dir, "%s_%03d.c" % (stem, n))
        outfiles.write_atomic(path, "\n".join(src))
        written.append(path)
    rows.sort(key=lambda r: r[0] & 0x1FFFFFFF)
    keys = [r[0] & 0x1FFFFFFF for r in rows]
    assert len(keys) == len(set(keys)), "game table addresses are unique"
    lo = (exe.t_addr & 0x1FFFFFFF) & ~0x7FF
    hi = ((exe.t_addr + exe.t_size - 1) & 0x1FFFFFFF) & ~0x7FF
    d = [outfiles.BANNER, emit.HEADER_INCLUDE, ""]
    d += ["void %s(CPUState *cpu);" % game_name(a) for a in sorted(native)]
    d.append("")
    d.append("const GameDispatchEntry k_psx_game_dispatch[%d] = {" % max(1, len(rows)))
    for addr, resume, idx, name in rows:
        count = 0 if (range_owner[idx] & 0x1FFFFFFF) in never else 1
        d.append("    {%s, %s, %du, %du, %s}," % (h8(addr), h8(resume), idx, count, name))
    if not rows:
        d.append("    {0u, 0u, 0u, 0u, 0},")
    d.append("};")
    d.append("const u32 k_psx_game_dispatch_count = %du;" % len(rows))
    d.append("const GameCodeRange k_psx_game_code_ranges[%d] = {" % max(1, len(ranges)))
    for start, length in ranges:
        d.append("    {%s, %du}," % (h8(start), length))
    if not ranges:
        d.append("    {0u, 0u},")
    d.append("};")
    d.append("const u32 k_psx_game_code_range_count = %du;" % len(ranges))
    d.append("const u32 k_psx_game_text_lo = %s;" % h8(lo))
    d.append("const u32 k_psx_game_text_hi = %s;" % h8(hi))
    d += text_reference(exe)
    d.append("")
    d.append("__attribute__((constructor)) void psx_cps_mark_game_ctor(void) {")
    d.append("    g_psx_cps_mode = 1;")
    d.append("}")
    path = os.path.join(out_dir, "%s_dispatch.c" % stem)
    outfiles.write_atomic(path, "\n".join(d) + "\n")
    written.append(path)
    return written, rows, ranges
