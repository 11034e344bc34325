"""Function discovery by recursive descent.

An image is a set of code regions; each region maps run addresses to words.
Functions partition a region: a function runs from its entry up to the next
entry (its delay slots may reach one word further). Inside that span the
translator follows branches and jumps; every transfer that leaves the span
becomes an exit to the dispatcher, and its target, when it is code of the
image, a further function entry. Words the translator cannot handle end a
path: the function exits there and the interpreter runs that code.

Game code only: an entry E that lies where a function F's own branches cross
it (a loop or a branch path of F that would be cut in two at E) does not
split F. F keeps the whole span and E becomes one of its inner entries: the
emitter gives F a shared body and E a wrapper that enters it at E."""

import bisect

from . import mips


class Region:
    """Code that runs at [base, base + size) and whose bytes are data[off:]."""

    def __init__(self, base, data, kind="game", key_of=None, name="text"):
        self.base = base
        self.data = data
        self.size = len(data) & ~3
        self.kind = kind
        self.name = name
        self.key_of = key_of

    def contains(self, addr):
        return self.base <= addr < self.base + self.size

    def word(self, addr):
        o = addr - self.base
        return int.from_bytes(self.data[o:o + 4], "little")


class Function:
    def __init__(self, entry, region, limit):
        self.entry = entry
        self.region = region
        self.limit = limit          # first address owned by the next function
        self.insns = {}             # addr -> Insn (delay slots included)
        self.starts = {entry}       # block starts (all but the entry are resume points)
        self.stops = {}             # addr -> reason: the path exits to the interpreter here
        self.tables = {}            # jr addr -> list of targets (proven jump tables)
        self.falls_into = None      # entry of the function this one falls into
        self.inner_entries = []     # further entry points inside the span (game form)
        self.targets = set()        # targets of its branches and jumps (not of calls)
        self.restore_state = False  # the guest's restore-state routine (reloads ra and sp)

    @property
    def resume_points(self):
        return sorted(a for a in self.starts if a != self.entry)

    @property
    def code_end(self):
        return max(self.insns) + 4 if self.insns else self.entry + 4


class Image:
    def __init__(self, regions):
        self.regions = regions

    def region_of(self, addr):
        for r in self.regions:
            if r.contains(addr):
                return r
        return None

    def word(self, addr):
        r = self.region_of(addr)
        return None if r is None else r.word(addr)


def _find_table(fn, jr):
    """Recognise `sltiu c,i,N; beq c,0,dflt; ... sll x,i,2; lui/addiu base; addu y,x,base;
    lw t,off(y); jr t`. Returns (table address, N) or None. The translation is correct
    whatever this returns (the jump compares the loaded value); a table only turns its
    targets into local labels."""
    reg = jr.rs
    region = fn.region
    lo = max(fn.entry, jr.addr - 4 * 40)

    def writer(r, before):
        a = before - 4
        while a >= lo:
            i = fn.insns.get(a) or mips.decode(region.word(a), a)
            if i.name is None or i.name in ("jr", "j", "jal", "jalr"):
                return None
            if _writes(i) == r:
                return i
            a -= 4
        return None

    lw = writer(reg, jr.addr)
    if lw is None or lw.name != "lw":
        return None
    add = writer(lw.rs, lw.addr)
    if add is None or add.name != "addu":
        return None
    base = None
    index = None
    for a, b in ((add.rs, add.rt), (add.rt, add.rs)):
        sl = writer(a, add.addr)
        if sl is None or sl.name != "sll" or sl.sa != 2:
            continue
        bw = writer(b, add.addr)
        if bw is None:
            continue
        if bw.name == "lui":
            base = (bw.imm << 16) + lw.simm
        elif bw.name == "addiu":
            lu = writer(bw.rs, bw.addr)
            if lu is None or lu.name != "lui" or bw.rs != bw.rt:
                continue
            base = (lu.imm << 16) + bw.simm + lw.simm
        else:
            continue
        index = sl
        break
    if base is None:
        return None
    ireg = index.rt
    # bound: the nearest sltiu c, ireg, N before the shift with a branch on c == 0 after it
    a = index.addr - 4
    while a >= lo:
        i = fn.insns.get(a) or mips.decode(region.word(a), a)
        if i.name is None:
            return None
        if _writes(i) == ireg and i.name != "sltiu":
            return None
        if i.name == "sltiu" and i.rs == ireg and i.rt != 0:
            c = i.rt
            b = i.addr + 4
            while b < index.addr:
                k = mips.decode(region.word(b), b)
                if k.name == "beq" and {k.rs, k.rt} == {c, 0}:
                    n = i.imm if i.imm < 0x8000 else i.imm | 0xFFFF0000
                    if 0 < n <= 1024:
                        return (base & 0xFFFFFFFF, n)
                    return None
                if _writes(k) == c:
                    return None
                b += 4
            return None
        a -= 4
    return None


PADDING_WORDS = 16


def _zero_run(region, a):
    """A run of zero words long enough that it cannot be code (ROM or image padding)."""
    for k in range(PADDING_WORDS):
        b = a + 4 * k
        if not region.contains(b) or region.word(b) != 0:
            return False
    return True


def _constant(fn, reg, before):
    """Value of reg at `before` when straight-line code sets it by LUI and ADDIU/ORI."""
    lo = max(fn.entry, before - 4 * 16)
    a = before - 4
    while a >= lo:
        i = mips.decode(fn.region.word(a), a)
        if i.name is None or i.is_cti:
            return None
        if _writes(i) == reg:
            if i.name == "lui":
                return i.imm << 16
            if i.name in ("addiu", "ori") and i.rs == reg:
                base = _constant(fn, reg, a)
                if base is None:
                    return None
                return ((base + i.simm) if i.name == "addiu" else (base | i.imm)) & 0xFFFFFFFF
            return None
        a -= 4
    return None


def _writes(i):
    """General register the instruction writes (0 = none)."""
    n = i.name
    if n in ("sll", "srl", "sra", "sllv", "srlv", "srav", "mfhi", "mflo", "add", "addu",
             "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu"):
        return i.rd
    if n == "jalr":
        return i.rd or 31
    if n in ("addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui", "mfc0", "mfc2",
             "cfc2") or n in mips.LOADS:
        return i.rt
    if n in ("jal", "bltzal", "bgezal"):
        return 31
    return 0


def scan_function(image, entry, limit, form, inner=()):
    """Scans the function at entry whose span ends at limit. inner: further
    entry points inside the span (scanned as block starts)."""
    region = image.region_of(entry)
    fn = Function(entry, region, limit)
    fn.inner_entries = sorted(inner)
    fn.starts |= set(inner)
    external = set()
    work = list(reversed(fn.inner_entries)) + [entry]
    seen_paths = set()

    def local(a):
        return entry <= a < limit

    def decodable_slot(a):
        if not region.contains(a):
            return None
        d = mips.decode(region.word(a), a)
        if d.name is None or d.is_cti or d.name in ("syscall", "break"):
            return None
        return d

    while work:
        a = work.pop()
        while True:
            if not local(a):
                if region.contains(a):
                    external.add(a)
                    fn.falls_into = a
                else:
                    fn.stops[a] = "end of image"
                break
            if a in seen_paths:
                break
            seen_paths.add(a)
            i = mips.decode(region.word(a), a)
            if i.word == 0 and _zero_run(region, a):
                fn.stops[a] = "padding"
                break
            if i.name is None:
                fn.stops[a] = "unsupported instruction"
                break
            if i.is_cti:
                d = decodable_slot(a + 4)
                if d is None:
                    fn.stops[a] = "delay slot"
                    break
                fn.insns[a] = i
                fn.insns.setdefault(a + 4, d)
                n = i.name
                if i.is_branch:
                    t = i.target
                    if n not in ("bltzal", "bgezal"):
                        fn.targets.add(t)
                    if n in ("bltzal", "bgezal"):
                        if image.region_of(t):
                            external.add(t)
                    elif local(t):
                        fn.starts.add(t)
                        work.append(t)
                    elif image.region_of(t):
                        external.add(t)
                    fn.starts.add(a + 8)
                    a += 8
                    continue
                if n == "j":
                    t = i.target
                    fn.targets.add(t)
                    if local(t):
                        fn.starts.add(t)
                        work.append(t)
                    elif image.region_of(t):
                        external.add(t)
                    break
                if n == "jal":
                    if image.region_of(i.target):
                        external.add(i.target)
                    fn.starts.add(a + 8)
                    a += 8
                    continue
                if n == "jalr":
                    t = _constant(fn, i.rs, a)
                    if t is not None and image.region_of(t):
                        external.add(t)
                    fn.starts.add(a + 8)
                    a += 8
                    continue
                # jr
                if i.rs != 31:
                    tab = _find_table(fn, i)
                    if tab is not None:
                        base, count = tab
                        targets = []
                        for k in range(count):
                            w = image.word(base + 4 * k)
                            if w is None:
                                targets = None
                                break
                            targets.append(w)
                        if targets:
                            fn.tables[a] = targets
                            for t in targets:
                                fn.targets.add(t)
                                if (t & 3) == 0 and local(t):
                                    fn.starts.add(t)
                                    work.append(t)
                                elif (t & 3) == 0 and image.region_of(t):
                                    external.add(t)
                break
            fn.insns[a] = i
            if i.name == "break":
                break
            if i.name == "syscall":
                fn.starts.add(a + 4)
            a += 4
    # Blocks that fall past the span into the next function keep that as their
    # continuation; the rest of the span is not part of this function.
    fn.restore_state = _is_restore_state(fn)
    return fn, external


def _is_restore_state(fn):
    """A routine that reloads ra and sp from one buffer (not the stack) and returns."""
    loads = {}
    for a, i in fn.insns.items():
        if i.name == "lw" and i.rt in (29, 31) and i.rs not in (29, 0):
            loads.setdefault(i.rs, set()).add(i.rt)
    if not any(v == {29, 31} for v in loads.values()):
        return False
    return any(i.name == "jr" and i.rs == 31 for i in fn.insns.values())


def _cuts_crossed(group, t, ordered):
    """Entries that a transfer of group (one function's span) to t passes over:
    between the span's end and t going forward, between t and the span's entry
    (included) going back."""
    if t >= group.limit:
        return ordered[bisect.bisect_left(ordered, group.limit):bisect.bisect_left(ordered, t)]
    if t < group.entry:
        return ordered[bisect.bisect_right(ordered, t):bisect.bisect_right(ordered, group.entry)]
    return []


def _scan_region(image, region, ordered, form, mergeable, scans):
    """Functions of one region's sorted entries. Each function runs to the next
    entry, except that an entry which a branch or jump of the code around it
    passes over joins the function before it as an inner entry, so that no loop
    or branch path is cut in two. Such a transfer targets no function entry
    but a label that the code on the other side reaches itself (a jump to code
    that nothing else there reaches may be a tail call to an unknown routine,
    and splits as before). mergeable(entry) says which entries may join.
    Returns {entry: Function} and the external targets of the functions."""
    end = region.base + region.size
    entries = set(ordered)
    crossed = set()

    def scan(entry, limit, inner=()):
        key = (entry, limit, tuple(inner))
        if key not in scans:
            scans[key] = scan_function(image, entry, limit, form, inner)
        return scans[key]

    while True:
        groups = []     # (base, inner entries, limit)
        for c in ordered:
            if groups and c in crossed:
                groups[-1][1].append(c)
            else:
                groups.append((c, [], None))
        groups = [(b, inner, groups[k + 1][0] if k + 1 < len(groups) else end)
                  for k, (b, inner, _) in enumerate(groups)]
        scanned = [scan(b, limit, inner) for b, inner, limit in groups]
        bases = [b for b, _, _ in groups]
        grown = False
        for fn, _ in scanned:
            for t in sorted(fn.targets):
                if fn.entry <= t < fn.limit or t in entries or not region.contains(t):
                    continue
                # only a path that joins code of the function there (its label, not
                # an unknown routine that this one jumps to) keeps the two together
                k = bisect.bisect_right(bases, t) - 1
                if k < 0 or t not in scanned[k][0].insns:
                    continue
                for c in _cuts_crossed(fn, t, ordered):
                    if c in crossed or c == ordered[0] or not mergeable(c):
                        continue
                    # the function it would join must have code at its entry
                    k = bisect.bisect_left(ordered, c) - 1
                    while k > 0 and ordered[k] in crossed:
                        k -= 1
                    base = ordered[k]
                    if base not in scan(base, ordered[k + 1])[0].insns:
                        continue
                    crossed.add(c)
                    grown = True
        if not grown:
            break
    funcs = {}
    external = set()
    for fn, ext in scanned:
        funcs[fn.entry] = fn
        external |= ext
    return funcs, external


def discover(image, seeds, form="game", max_rounds=64, entry_point=None):
    """Returns the functions (sorted by entry) reachable from seeds. In the game
    form an entry other than entry_point may become an inner entry of the
    function whose flow passes over it (Function.inner_entries)."""
    entries = {s for s in seeds if image.region_of(s) and (s & 3) == 0}

    def mergeable(e):
        return form == "game" and e != entry_point

    scans = {}
    for _ in range(max_rounds):
        funcs = {}
        new = set()
        for region in image.regions:
            ordered = sorted(e for e in entries if image.region_of(e) is region)
            if not ordered:
                continue
            got, ext = _scan_region(image, region, ordered, form, mergeable, scans)
            funcs.update(got)
            new |= {x for x in ext if (x & 3) == 0 and x not in entries}
        if not new:
            for f in funcs.values():
                # an inner entry whose word cannot be translated is left to the interpreter
                f.inner_entries = [e for e in f.inner_entries if e in f.insns]
            return [funcs[e] for e in sorted(funcs)]
        entries |= new
    raise RuntimeError("function discovery did not settle")
