"""C emission of discovered functions (game form and BIOS form)."""

import copy

from . import mips

HEADER_INCLUDE = '#include "runtime/exec/generated_code.h"'


def h8(v):
    return "0x%08Xu" % (v & 0xFFFFFFFF)


class Form:
    """What differs between the two forms."""

    def __init__(self, kind, name_of, entry_value=None, spin_skip=False):
        self.kind = kind                  # "game" or "bios"
        self.name_of = name_of            # entry address -> C function name
        # spin loops report their passes to the runtime (psx_spin_pass)
        self.spin_skip = spin_skip
        # value stored in g_psx_last_fn_entry for an entry address
        self.entry_value = entry_value or (lambda a: a & 0x1FFFFFFF)

    @property
    def game(self):
        return self.kind == "game"


# Register-only instructions whose only runtime effect is their cycle step.
PURE = {"sll", "srl", "sra", "sllv", "srlv", "srav", "addu", "subu", "and", "or", "xor",
        "nor", "slt", "sltu", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
        "mthi", "mtlo", "sync"}
FAST_LOADS = {"lb", "lbu", "lh", "lhu", "lw"}
FAST_STORES = {"sb", "sh", "sw"}
# Multiplies and divides: their effect (HI, LO and the busy time) is inline.
MULDIV = {"mult", "multu", "div", "divu"}
# Reads of HI and LO: their interlock wait commits the batch, inline unless it
# services the devices (psx_muldiv_stall_run).
MULDIV_READS = {"mfhi", "mflo"}


class TimingGap(Exception):
    """The run's timing would depend on state the model does not know."""


class LoadTiming:
    """The load-delay timing of a fast run (the cycle step and the inline RAM
    load timing of runtime/core/psx_cycles.h), followed at translation time.
    The run is entered with no load pending and register 0's credit at zero.
    Until its first load, each instruction's cycle is spent from the credit of
    the entry register (read_absorb_which, in the local w; its credit in c):
    those steps are kept as their register masks and generated code works out
    their cycles and the credit left in one go (entry_steps). From the first
    load on everything is known here: the credits the run writes, the register
    whose credit is spent, the pending load and the cycles. advance() returns
    the C lines an instruction needs; write_back() the lines that store the
    state as of the instructions advanced over."""

    def __init__(self):
        self.dyn = True             # spending the entry register's credit (w, c)
        self.dyn_masks = []         # register masks of the steps spent from it
        self.entry_zeroed = False   # a load zeroed the entry register's credit
        self.credit = {}            # register -> credit written; None = entry ld_absorb
        self.which = None           # read_absorb_which once known
        self.ld_which = 32
        self.ld_absorb = None       # None: as at entry
        self.fudge = None           # read_fudge; None: as at entry
        self.cycles = 0
        self.n_charged = False      # the entry steps' cycles (n) are in the batch
        self.touched = False

    def try_steps(self, insns):
        """Advances over insns; False (and unchanged) where the model has a gap."""
        saved = copy.deepcopy(self.__dict__)
        try:
            for i in insns:
                self.advance(i)
        except TimingGap:
            self.__dict__ = saved
            return False
        return True

    def advance(self, i):
        lines = []
        k = self.ld_which
        if i.name in FAST_LOADS:
            self.issue_and_clear((1 << i.rs) & ~1)
            if k == i.rt:
                k = 0
            self.credit[k] = self.ld_absorb
            self.fudge = k
            if self.dyn:
                if k != 32:
                    raise TimingGap()
                lines = ["{"] + self.entry_steps("n", None) + ["}"]
                self.dyn = False
                self.entry_zeroed = True
            else:
                self.credit[(k & 31) | self.which] = 0
            self.which = 0
            self.ld_absorb = 5
            self.cycles += 7 if k == 32 else 5
            self.ld_which = i.rt & 31
        else:
            self.issue_and_clear(i.step_mask())
            self.credit[k] = self.ld_absorb
            self.fudge = k
            if k != 32:
                if self.dyn:
                    raise TimingGap()
                self.which |= k & 31
                self.ld_which = 32
            if i.name in MULDIV_READS:
                lines = self.charge_so_far()
        self.touched = True
        return lines

    def charge_so_far(self):
        """Before an interlock wait that may commit the batch: the cycles so far
        into the batch. The wait leaves the credit register's credit as it is
        only when that credit is zero, so the model must know it is."""
        if self.dyn or self.credit.get(self.which, 0 if self.which == 0 else None) != 0:
            raise TimingGap()
        lines = ["g_psx_cyc_batch += %s;" % self.charged()]
        self.n_charged = True
        self.cycles = 0
        return lines

    def charged(self):
        """The cycles charged since the run started or last charged its batch."""
        if self.n_charged:
            return "%du" % self.cycles
        return "%s + %du" % ("nn" if self.dyn else "n", self.cycles)

    def issue_and_clear(self, mask):
        """The instruction's own cycle, spent from a credit or charged, then the
        credits of its registers cleared."""
        mask &= ~1
        if self.dyn:
            self.dyn_masks.append(mask)
        else:
            r = self.which
            v = self.credit.get(r, 0 if r == 0 else None)
            if v is None:
                raise TimingGap()
            if v > 0:
                self.credit[r] = v - 1
            else:
                self.cycles += 1
        for r in range(1, 32):
            if mask >> r & 1:
                self.credit[r] = 0

    def entry_steps(self, n, c):
        """C lines that set n (cycles charged) and, unless c is None, c (credit
        left) for the steps spent from the entry register's credit (the local
        c): the credit runs down until the first step that names the register
        (j) clears it; every step without credit charges a cycle."""
        t = len(self.dyn_masks)
        first = {}
        for idx, m in enumerate(self.dyn_masks, 1):
            for r in range(1, 32):
                if m >> r & 1 and r not in first:
                    first[r] = idx
        # With no credit at entry (the usual case) every step charges and none
        # is left, whatever the register: the lookup below is skipped.
        out = ["%s = %du;" % (n, t)]
        if c is not None:
            out.append("%s = 0u;" % c)
        inner = ["u32 j = 0u;"]
        if first:
            # a switch the compiler turns into a table
            inner.append("switch (w) {")
            inner += ["case %du: j = %du; break;" % (r, idx) for r, idx in sorted(first.items())]
            inner += ["default: break;", "}"]
        inner.append("%s = j ? (j > c ? j - c : 0u) + (%du - j) : (%du > c ? %du - c : 0u);" % (n, t, t, t))
        if c is not None:
            inner.append("%s = j ? 0u : (%du > c ? 0u : c - %du);" % (c, t, t))
        return out + ["if (c != 0u) {"] + ["    " + line for line in inner] + ["}"]

    def write_back(self):
        if not self.touched:
            return []
        out = []
        regs = ["cpu->read_absorb[%d] = %du;" % (r, v) for r, v in sorted(self.credit.items()) if r != 32]
        if self.dyn:
            out += ["u32 nn, cc;"] + self.entry_steps("nn", "cc") + regs + ["cpu->read_absorb[w] = (u8)cc;"]
        else:
            out += (["cpu->read_absorb[w] = 0u;"] if self.entry_zeroed else []) + regs
            out.append("cpu->read_absorb_which = %du;" % self.which)
        if 32 in self.credit:
            v = self.credit[32]
            out.append("cpu->read_absorb[32] = %s;" % ("(u8)cpu->ld_absorb" if v is None else "%du" % v))
        if self.fudge is not None:
            out.append("cpu->read_fudge = %du;" % self.fudge)
        if self.ld_which != 32:
            out.append("cpu->ld_which = %du;" % self.ld_which)
        if self.ld_absorb is not None:
            out.append("cpu->ld_absorb = %du;" % self.ld_absorb)
        if not (self.n_charged and self.cycles == 0):
            out.append("g_psx_cyc_batch += %s;" % self.charged())
        return out


class FunctionEmitter:
    def __init__(self, fn, form, entries, native_entries):
        self.fn = fn
        self.form = form
        self.entries = entries            # all function entries of the image
        self.native = native_entries      # entries that have generated functions
        self.out = []
        self.callees = set()              # functions called directly (guarded fall-through)
        self.starts = sorted(a for a in fn.starts if a in fn.insns and fn.entry <= a < fn.limit)
        self.start_set = set(self.starts)
        self.spins = spin_loops(fn) if form.spin_skip else []
        self.cur_spin = None              # the spin loop of the block being emitted
        # the fast run each block starts with, where it has one
        self.first_runs = {}
        for s in self.starts:
            run = self.run_at(s)
            if self.run_weight(run) >= 2:
                self.first_runs[s] = run
        self.chain_ok = False             # a fast run's jump may chain (see transfer)
        self.fast_block = None            # the block whose first run is being emitted
        self.steady = None                # its run's cycles per pass if it loops steadily

    # -- helpers ----------------------------------------------------------
    def w(self, line, ind=1):
        self.out.append("    " * ind + line)

    def r(self, n):
        return "cpu->gpr[%d]" % n

    def ea(self, i):
        if i.simm == 0:
            return self.r(i.rs)
        return "%s + %s" % (self.r(i.rs), h8(i.simm))

    def set_reg(self, n, expr, ind):
        if n:
            self.w("%s = %s;" % (self.r(n), expr), ind)

    def leave(self, ind):
        self.spin_exit(ind)
        self.w("goto leave;", ind)

    def spin_exit(self, ind, target=None):
        """Flow leaves the spin loop being emitted: the runtime forgets its passes."""
        loop = self.cur_spin
        if loop and not (target is not None and loop[0] <= target <= loop[1]):
            self.w("g_psx_spin_head = 0u;", ind)

    def transfer(self, target, ind, check=True, src=None):
        """Continue at a known address: local label or exit. src: the address of
        the branch or jump that goes there."""
        if target in self.start_set:
            self.spin_exit(ind, target)
            spin = src is not None and (target, src + 4) in self.spins
            if self.chain_ok and not spin and target in self.first_runs:
                self.chain_to(target, ind)
                return
            self.w("psx_flush_check_point(cpu, %s);" % h8(target), ind)
            if spin:
                self.w("psx_spin_pass(cpu, %s);" % h8(target), ind)
            self.w("goto L_%08X;" % target, ind)
        else:
            self.exit_to(h8(target), ind)

    def chain_to(self, target, ind):
        """A fast run's jump to a block that starts with a fast run. When its
        check point stays quiet (nothing out of line), the flags the target's
        fast path tests are as this run's found them, and this run leaves no
        load pending and register 0's credit at zero: the target's fast path
        is entered once its lines are found cached (q = 1: entered so, its own
        check point only commits and counts)."""
        t = h8(target)
        self.w("if (q ? psx_chain_check_point(cpu, %s) : psx_flush_check_point(cpu, %s)) {" % (t, t), ind)
        if target == self.fast_block:
            # the run jumps back to its own start: the lines it was entered with
            # are still cached (nothing ran out of line since)
            self.w("q = 1;", ind + 1)
            if self.steady:
                self.w("if (cc == 0u)", ind + 1)
                self.w("goto S_%08X;" % target, ind + 2)
            self.w("goto FB_%08X;" % target, ind + 1)
        else:
            self.w("if (%s) {" % " &&\n        ".join(self.line_checks(target, self.first_runs[target], True)),
                   ind + 1)
            self.w("q = 1;", ind + 2)
            self.w("goto FB_%08X;" % target, ind + 2)
            self.w("}", ind + 1)
        self.w("}", ind)
        self.w("goto L_%08X;" % target, ind)

    def exit_to(self, expr, ind):
        self.w("psx_flush_check_point(cpu, %s);" % expr, ind)
        self.w("cpu->pc = %s;" % expr, ind)
        self.leave(ind)

    def fall_out(self, addr, ind):
        """Sequential flow leaves the function's span at addr."""
        fn = self.fn
        if self.form.game and addr in self.native and addr != fn.entry:
            name = self.form.name_of(addr)
            self.callees.add(addr)
            self.w("if (psx_game_text_native_ok(%s)) {" % h8(addr), ind)
            self.w("cpu->pc = 0u;", ind + 1)
            self.w("%s(cpu);" % name, ind + 1)
            self.w("} else {", ind)
            self.w("cpu->pc = %s;" % h8(addr), ind + 1)
            self.w("}", ind)
            self.leave(ind)
        else:
            self.exit_to(h8(addr), ind)

    # -- instructions -----------------------------------------------------
    def step(self, i, ind):
        self.w("psx_cyc_step(cpu, %s);" % h8(i.step_mask()), ind)

    def insn(self, i, ind, stepped=False):
        """Emits one non-transfer instruction. Returns False when the block ends
        (trap that does not come back). stepped: the instruction runs in a fast
        run (see fast_run): its timing was worked out already and a load or
        store was checked to be plain RAM."""
        n = i.name
        R = self.r
        bios = not self.form.game
        self.w("/* %08X: %08X %s */" % (i.addr, i.word, n), ind)
        if stepped and n in FAST_LOADS:
            if i.rt:
                read = {"lw": "psx_ram_word(%s)", "lh": "(u32)(i32)(i16)psx_ram_half(%s)",
                        "lhu": "(u32)psx_ram_half(%s)", "lb": "(u32)(i32)(i8)psx_ram_byte(%s)",
                        "lbu": "(u32)psx_ram_byte(%s)"}[n] % self.ea(i)
                self.set_reg(i.rt, read, ind)
            return True
        if stepped and n in FAST_STORES:
            size = {"sb": "byte", "sh": "half", "sw": "word"}[n]
            self.w("psx_store_%s_ram(%s, %s, %s);" % (size, self.ea(i), R(i.rt), h8(i.addr)), ind)
            return True
        if n in FAST_LOADS:
            ea = self.ea(i)
            mask = h8(1 << i.rs)
            self.w("{", ind)
            self.w("const u32 ea = %s;" % ea, ind + 1)
            if bios and n in ("lh", "lhu", "lw"):
                self.align_check("ea", 3 if n == "lw" else 1, i, ind + 1)
            if n == "lw":
                v = "psx_cyc_load_word(cpu, ea, %du, %s)" % (i.rt, mask)
            elif n == "lh":
                v = "(u32)(i32)(i16)psx_cyc_load_half(cpu, ea, %du, %s)" % (i.rt, mask)
            elif n == "lhu":
                v = "(u32)psx_cyc_load_half(cpu, ea, %du, %s)" % (i.rt, mask)
            elif n == "lb":
                v = "(u32)(i32)(i8)psx_cyc_load_byte_inline(cpu, ea, %du, %s)" % (i.rt, mask)
            else:
                v = "(u32)psx_cyc_load_byte_inline(cpu, ea, %du, %s)" % (i.rt, mask)
            if i.rt:
                self.w("%s = %s;" % (R(i.rt), v), ind + 1)
            else:
                self.w("(void)%s;" % v, ind + 1)
            self.w("}", ind)
            return True
        if n in ("lwl", "lwr"):
            call = "psx_%s(cpu, %s, %s, %du)" % (n, self.ea(i), R(i.rt), i.rt)
            if i.rt:
                self.w("%s = %s;" % (R(i.rt), call), ind)
            else:
                self.w("(void)%s;" % call, ind)
            return True
        if not stepped:
            self.step(i, ind)
        if n in ("sb", "sh", "sw"):
            self.w("{", ind)
            self.w("const u32 ea = %s;" % self.ea(i), ind + 1)
            if bios and n != "sb":
                self.align_check("ea", 3 if n == "sw" else 1, i, ind + 1)
            store = {"sb": "psx_store_byte", "sh": "psx_store_half", "sw": "psx_store_word"}[n]
            val = {"sb": "%s & 0xFFu", "sh": "%s & 0xFFFFu", "sw": "%s"}[n] % R(i.rt)
            self.w("%s(cpu, ea, %s, %s);" % (store, val, h8(i.addr)), ind + 1)
            self.w("}", ind)
            return True
        if n in ("swl", "swr"):
            self.w("g_debug_last_store_pc = %s;" % h8(i.addr), ind)
            self.w("psx_%s(cpu, %s, %s);" % (n, self.ea(i), R(i.rt)), ind)
            return True
        rs, rt, rd = R(i.rs), R(i.rt), R(i.rd)
        imm = h8(i.simm)
        alu = {
            "sll": lambda: "%s << %d" % (rt, i.sa),
            "srl": lambda: "%s >> %d" % (rt, i.sa),
            "sra": lambda: "(u32)((i32)%s >> %d)" % (rt, i.sa),
            "sllv": lambda: "%s << (%s & 31u)" % (rt, rs),
            "srlv": lambda: "%s >> (%s & 31u)" % (rt, rs),
            "srav": lambda: "(u32)((i32)%s >> (%s & 31u))" % (rt, rs),
            "addu": lambda: "%s + %s" % (rs, rt),
            "subu": lambda: "%s - %s" % (rs, rt),
            "and": lambda: "%s & %s" % (rs, rt),
            "or": lambda: "%s | %s" % (rs, rt),
            "xor": lambda: "%s ^ %s" % (rs, rt),
            "nor": lambda: "~(%s | %s)" % (rs, rt),
            "slt": lambda: "(u32)((i32)%s < (i32)%s)" % (rs, rt),
            "sltu": lambda: "(u32)(%s < %s)" % (rs, rt),
        }
        alui = {
            "addiu": lambda: "%s + %s" % (rs, imm),
            "slti": lambda: "(u32)((i32)%s < %d)" % (rs, i.simm),
            "sltiu": lambda: "(u32)(%s < %s)" % (rs, imm),
            "andi": lambda: "%s & 0x%04Xu" % (rs, i.imm),
            "ori": lambda: "%s | 0x%04Xu" % (rs, i.imm),
            "xori": lambda: "%s ^ 0x%04Xu" % (rs, i.imm),
            "lui": lambda: h8(i.imm << 16),
        }
        if n in alu:
            self.set_reg(i.rd, alu[n](), ind)
            return True
        if n in alui:
            self.set_reg(i.rt, alui[n](), ind)
            return True
        if n in ("add", "sub", "addi"):
            b = rt if n != "addi" else imm
            dst = i.rt if n == "addi" else i.rd
            op = "-" if n == "sub" else "+"
            if not bios:
                self.set_reg(dst, "%s %s %s" % (rs, op, b), ind)
                return True
            self.w("{", ind)
            self.w("const u32 a = %s, b = %s, v = a %s b;" % (rs, b, op), ind + 1)
            cond = "(a ^ b) & (a ^ v)" if n == "sub" else "~(a ^ b) & (a ^ v)"
            self.w("if ((%s) & 0x80000000u) {" % cond, ind + 1)
            self.w("cpu->pc = %s;" % h8(i.addr), ind + 2)
            self.w("psx_arith_overflow(cpu);", ind + 2)
            self.w("}", ind + 1)
            self.set_reg(dst, "v", ind + 1)
            self.w("}", ind)
            return True
        if n in ("mult", "multu"):
            if n == "mult":
                self.w("{ const i64 p = (i64)(i32)%s * (i64)(i32)%s;" % (rs, rt), ind)
                lat = "psx_mult_latency_s((i32)%s)" % rs
            else:
                self.w("{ const u64 p = (u64)%s * (u64)%s;" % (rs, rt), ind)
                lat = "psx_mult_latency_u(%s)" % rs
            self.w("  cpu->hi = (u32)((u64)p >> 32); cpu->lo = (u32)p; }", ind)
            self.w("psx_muldiv_set(cpu, %s);" % lat, ind)
            return True
        if n == "div":
            self.w("{ const u32 a = %s, b = %s;" % (rs, rt), ind)
            self.w("  if (b == 0u) { cpu->lo = (i32)a >= 0 ? 0xFFFFFFFFu : 1u; cpu->hi = a; }", ind)
            self.w("  else if (a == 0x80000000u && b == 0xFFFFFFFFu) { cpu->lo = 0x80000000u; cpu->hi = 0u; }", ind)
            self.w("  else { cpu->lo = (u32)((i32)a / (i32)b); cpu->hi = (u32)((i32)a % (i32)b); } }", ind)
            self.w("psx_muldiv_set(cpu, 37u);", ind)
            return True
        if n == "divu":
            self.w("{ const u32 a = %s, b = %s;" % (rs, rt), ind)
            self.w("  if (b == 0u) { cpu->lo = 0xFFFFFFFFu; cpu->hi = a; }", ind)
            self.w("  else { cpu->lo = a / b; cpu->hi = a % b; } }", ind)
            self.w("psx_muldiv_set(cpu, 37u);", ind)
            return True
        if n in ("mfhi", "mflo"):
            self.set_reg(i.rd, "cpu->%s" % n[2:], ind)
            self.w("psx_muldiv_stall(cpu);", ind)
            return True
        if n in ("mthi", "mtlo"):
            self.w("cpu->%s = %s;" % (n[2:], rs), ind)
            return True
        if n == "sync":
            return True
        if n == "mfc0":
            self.set_reg(i.rt, "cpu->cop0[%d]" % i.rd, ind)
            self.w("cpu->ld_which = %du;" % i.rt, ind)
            self.w("cpu->ld_absorb = 0u;", ind)
            return True
        if n == "mtc0":
            if i.rd == 13:
                self.w("cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (%s & 0x300u);" % rt, ind)
            else:
                self.w("cpu->cop0[%d] = %s;" % (i.rd, rt), ind)
            return True
        if n == "rfe":
            self.w("cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu);", ind)
            self.w("psx_rfe_mark_escape();", ind)
            return True
        if n == "cop2":
            self.w("gte_execute(cpu, %s);" % h8(i.word & 0x1FFFFFF), ind)
            return True
        if n in ("mtc2", "ctc2"):
            self.w("psx_gte_stall(cpu);", ind)
            f = "gte_write_data" if n == "mtc2" else "gte_write_ctrl"
            self.w("%s(cpu, %du, %s);" % (f, i.rd, rt), ind)
            return True
        if n in ("mfc2", "cfc2"):
            self.w("psx_gte_read(cpu, %du);" % i.rt, ind)
            f = "gte_read_data" if n == "mfc2" else "gte_read_ctrl"
            if i.rt:
                self.w("%s = %s(cpu, %du);" % (rt, f, i.rd), ind)
            else:
                self.w("(void)%s(cpu, %du);" % (f, i.rd), ind)
            return True
        if n == "lwc2":
            self.w("psx_gte_stall(cpu);", ind)
            self.w("gte_write_data(cpu, %du, psx_cyc_lwc2_read(cpu, %s));" % (i.rt, self.ea(i)), ind)
            return True
        if n == "swc2":
            self.w("psx_gte_stall(cpu);", ind)
            self.w("{", ind)
            self.w("const u32 ea = %s;" % self.ea(i), ind + 1)
            self.w("const u32 v = gte_read_data(cpu, %du);" % i.rt, ind + 1)
            self.w("psx_store_word(cpu, ea, v, %s);" % h8(i.addr), ind + 1)
            self.w("gte_precision_store_word(ea, %du);" % i.rt, ind + 1)
            self.w("}", ind)
            return True
        if n == "syscall":
            self.w("cpu->pc = %s;" % h8(i.addr), ind)
            self.w("if (psx_syscall(cpu, %s)) {" % ("cpu->gpr[2]" if bios else "0u"), ind)
            self.leave(ind + 1)
            self.w("}", ind)
            self.w("cpu->pc = 0u;", ind)
            return True
        if n == "break":
            self.w("psx_break(cpu, %s, %s);" % (h8((i.word >> 6) & 0xFFFFF), h8(i.addr)), ind)
            return False
        raise AssertionError("no emission for %r" % i)

    def align_check(self, var, mask, i, ind):
        self.w("if (%s & %du) {" % (var, mask), ind)
        self.w("psx_unaligned_access(cpu, %s, %s);" % (var, h8(i.addr)), ind + 1)
        self.leave(ind + 1)
        self.w("}", ind)

    def fetch_if_new_line(self, a, first, ind):
        if first or (a & 0xF) == 0:
            self.w("psx_icache_fetch(cpu, %s);" % h8(a), ind)

    # -- control transfers ------------------------------------------------
    def cti(self, i, ind, stepped=False, slot_stepped=False):
        """stepped: the jump ends a fast run, which charged its step (and, with
        slot_stepped, its delay slot's, whose load or store it found plain RAM)."""
        fn = self.fn
        n = i.name
        d = fn.insns[i.addr + 4]
        R = self.r
        self.w("/* %08X: %08X %s */" % (i.addr, i.word, n), ind)
        if not stepped:
            self.step(i, ind)
        self.w("{", ind)
        ind2 = ind + 1
        cond = self.branch_cond(i)
        if cond:
            self.w("const int taken = %s;" % cond, ind2)
        if n in ("jr", "jalr"):
            self.w("const u32 target = %s;" % R(i.rs), ind2)
        if n in ("jal", "bltzal", "bgezal"):
            self.w("cpu->gpr[31] = %s;" % h8(i.addr + 8), ind2)
        if n == "jalr":
            link = i.rd or 31
            self.w("cpu->gpr[%d] = %s;" % (link, h8(i.addr + 8)), ind2)
        # delay slot
        if not slot_stepped:
            self.fetch_if_new_line(d.addr, False, ind2)
        if not self.insn(d, ind2, stepped=slot_stepped):
            self.w("}", ind)
            return
        ft = i.addr + 8
        if cond:
            self.w("if (taken) {", ind2)
            if n in ("bltzal", "bgezal"):
                self.exit_to(h8(i.target), ind2 + 1)
            else:
                self.transfer(i.target, ind2 + 1, src=i.addr)
            self.w("}", ind2)
            self.continue_at(ft, ind2)
        elif n == "j":
            self.transfer(i.target, ind2, src=i.addr)
        elif n == "jal":
            self.exit_to(h8(i.target), ind2)
        elif n == "jalr":
            self.exit_to("target", ind2)
        else:  # jr
            table = fn.tables.get(i.addr)
            if table:
                local = sorted({t for t in table if t in self.start_set})
                if local:
                    self.w("switch (target) {", ind2)
                    for t in local:
                        self.w("case %s:" % h8(t), ind2)
                        self.transfer(t, ind2 + 1)
                    self.w("default:", ind2)
                    self.w("break;", ind2 + 1)
                    self.w("}", ind2)
            if fn.restore_state and i.rs == 31:
                self.w("psx_flush_check_point(cpu, target);", ind2)
                self.w("cpu->pc = target;", ind2)
                self.w("goto leave_restore_state;", ind2)
            else:
                self.exit_to("target", ind2)
        self.w("}", ind)

    def branch_cond(self, i):
        """C condition of a conditional branch, None for other jumps."""
        R = self.r
        return {
            "beq": "%s == %s" % (R(i.rs), R(i.rt)),
            "bne": "%s != %s" % (R(i.rs), R(i.rt)),
            "blez": "(i32)%s <= 0" % R(i.rs),
            "bgtz": "(i32)%s > 0" % R(i.rs),
            "bltz": "(i32)%s < 0" % R(i.rs),
            "bgez": "(i32)%s >= 0" % R(i.rs),
            "bltzal": "(i32)%s < 0" % R(i.rs),
            "bgezal": "(i32)%s >= 0" % R(i.rs),
        }.get(i.name)

    def continue_at(self, addr, ind):
        fn = self.fn
        if fn.entry <= addr < fn.limit and addr in fn.insns:
            self.transfer(addr, ind)
        elif fn.entry <= addr < fn.limit:
            self.exit_to(h8(addr), ind)    # the interpreter runs what follows
        else:
            self.fall_out(addr, ind)

    # -- whole function ---------------------------------------------------
    def block(self, s):
        """A block: its instructions in runs (see run_at), each run's fast path
        followed by its one-by-one code, until a jump or the next block."""
        fn = self.fn
        self.w("L_%08X: __attribute__((unused));" % s, 0)
        self.cur_spin = next((lp for lp in self.spins if lp[0] <= s <= lp[1]), None)
        count = 0
        a = s
        while a in fn.insns and (a == s or a not in self.start_set):
            i = fn.insns[a]
            count += 2 if i.is_cti else 1
            if i.is_cti or i.name == "break":
                break
            a += 4
        if self.form.game:
            self.w("if (g_psx_precise_slice && psx_slice_block_impl(cpu, %s, %du, 0)) {" % (h8(s), count))
            self.leave(2)
            self.w("}")
        self.fetch_if_new_line(s, True, 1)
        a = s
        while True:
            if a != s:
                self.w("F_%08X: __attribute__((unused));" % a, 0)
                if a in self.start_set:
                    self.transfer(a, 1)
                    return
            if a not in fn.insns or not (fn.entry <= a < fn.limit):
                self.continue_at(a, 1)
                return
            run = self.run_at(a)
            if self.run_weight(run) >= 2:
                self.fast_run(run, s)
            for i in run or [fn.insns[a]]:
                self.w("R_%08X: __attribute__((unused));" % i.addr, 0)
                if i.addr != s:
                    self.fetch_if_new_line(i.addr, False, 1)
                if i.is_cti:
                    self.cti(i, 1)
                    return
                if not self.insn(i, 1):
                    return
                a = i.addr + 4

    # -- fast runs -------------------------------------------------------------
    def pure(self, i):
        """Register-only instruction whose only runtime effect is its cycle step."""
        return i.name in PURE or (self.form.game and i.name in ("add", "addi", "sub"))

    def fast_ok(self, i, slot=False):
        return self.pure(i) or i.name in FAST_LOADS or i.name in FAST_STORES or i.name in MULDIV or \
            (i.name in MULDIV_READS and not slot)

    def run_at(self, a):
        """The instructions from a that a fast run can hold: register arithmetic,
        loads and stores, ending with a jump whose delay slot is such an
        instruction too (the jump stands for both). Stops before a block start
        and where the timing model could not follow. Empty when the instruction
        at a cannot start one."""
        fn = self.fn
        out = []
        model = LoadTiming()
        b = a
        while b in fn.insns and fn.entry <= b < fn.limit and (b == a or b not in self.start_set):
            i = fn.insns[b]
            if i.is_cti:
                d = fn.insns.get(b + 4)
                if d is not None and not d.is_cti and self.fast_ok(d, slot=True) and \
                        model.try_steps([i, d]):
                    out.append(i)
                break
            if not self.fast_ok(i) or not model.try_steps([i]):
                break
            out.append(i)
            b += 4
        return out

    @staticmethod
    def run_weight(run):
        return sum(2 if i.is_cti else 1 for i in run)

    def run_words(self, run):
        """The run's instructions with the delay slot of its jump."""
        words = []
        for i in run:
            words.append(i)
            if i.is_cti:
                words.append(self.fn.insns[i.addr + 4])
        return words

    def line_checks(self, s, run, block_entry):
        """Tests that the lines a run at the start of block s enters are cached
        (block_entry: also the block's first word, whose fetch is skipped)."""
        out = []
        if block_entry:
            out.append("g_psx_icache_tv[%du] == %s" % ((s >> 2) & 0x3FF, h8(s)))
        for i in self.run_words(run):
            if i.addr != s and (i.addr & 0xF) == 0:
                out.append("g_psx_icache_tv[%du] == %s" % ((i.addr >> 2) & 0x3FF, h8(i.addr)))
        return out

    def fast_run(self, run, s):
        """The run's fast path: taken when the charge grows the batch unchecked,
        no load is pending, the lines the run enters are cached and loads may
        take the inline RAM path; then the load-delay timing of the whole run is
        known here (LoadTiming) but for the credit of the entry register, kept in
        locals. A load or store that leaves plain RAM writes the timing state as
        of its instruction and continues in the one-by-one code there. Every
        fast path tests the same flags, so a jump from one fast run to another
        can carry them over (chain_to)."""
        fn = self.fn
        first = run[0].addr
        cond = ["psx_fast_run_ok(cpu)"] + self.line_checks(s, run, False)
        self.w("if (!(" + " &&\n      ".join(cond) + "))", 1)
        self.w("goto R_%08X;" % first, 2)
        self.w("q = 0;", 1)
        if first == s:
            self.w("FB_%08X: __attribute__((unused));" % s, 0)
        self.w("{", 1)
        self.w("const u32 w = cpu->read_absorb_which, c = cpu->read_absorb[w];", 2)
        if {i.name for i in self.run_words(run)} & FAST_LOADS:
            self.w("u32 n = 0u;", 2)
        model = LoadTiming()
        for i in run:
            if i.is_cti:
                d = fn.insns[i.addr + 4]
                self.fast_check(d, model, i.addr, 2, link=self.link_of(i))
                self.emit_timing(model, [i, d], 2)
                self.write_timing(model, 2)
                self.chain_ok = model.ld_which == 32 and not model.credit.get(0)
                self.fast_block = s if first == s else None
                self.steady = self.steady_passes(run, s) if self.chain_ok else None
                self.cti(i, 2, stepped=True, slot_stepped=True)
                self.w("}", 1)
                if self.steady:
                    self.steady_loop(run, s)
                self.chain_ok, self.fast_block, self.steady = False, None, None
                return
            self.fast_check(i, model, i.addr, 2)
            self.emit_timing(model, [i], 2)
            if i.name in MULDIV_READS:
                nxt = "R_%08X" if i is not run[-1] else "F_%08X"
                self.muldiv_read(i, model, nxt % (i.addr + 4), 2)
            else:
                self.insn(i, 2, stepped=True)
        self.write_timing(model, 2)
        after = run[-1].addr + 4
        if after in self.first_runs and model.ld_which == 32 and not model.credit.get(0):
            self.spin_exit(2, after)
            self.chain_to(after, 2)     # the run falls into the next block
        else:
            self.w("goto F_%08X;" % after, 2)
        self.w("}", 1)

    STEADY_BRANCHES = ("beq", "bne", "blez", "bgtz", "bltz", "bgez")

    def steady_passes(self, run, s):
        """The cycles of each pass of a loop the run makes by branching back to
        its own start, when the passes can run without their check points
        (steady_loop): register arithmetic only, so that a pass that starts
        with no credit charges one cycle a step and leaves no credit. None
        when the run is no such loop."""
        i = run[-1]
        if run[0].addr != s or i.name not in self.STEADY_BRANCHES or i.target != s or \
                (s, i.addr + 4) in self.spins:
            return None
        words = self.run_words(run)
        if not all(self.pure(w) for w in words if w is not i):
            return None
        return len(words)

    def steady_loop(self, run, s):
        """The passes of a steady loop after the first: while they would find
        their check points quiet (psx_chain_quiet_passes) each pass is only its
        arithmetic, and the check points' commits and counts are made at once
        where the loop stops (psx_chain_passes). A pass that does not branch
        back leaves through the same edge as the fast run's, with its cycles
        charged; a loop that runs out of quiet passes goes on in the fast run."""
        i = run[-1]
        n = self.steady
        self.w("S_%08X: __attribute__((unused));" % s, 0)
        self.w("{", 1)
        self.w("const u32 k = psx_chain_quiet_passes(%du);" % n, 2)
        self.w("u32 p = 0u;", 2)
        self.w("for (; p < k; ++p) {", 2)
        for w in run[:-1]:
            self.insn(w, 3, stepped=True)
        self.w("/* %08X: %08X %s */" % (i.addr, i.word, i.name), 3)
        self.w("const int taken = %s;" % self.branch_cond(i), 3)
        self.insn(self.fn.insns[i.addr + 4], 3, stepped=True)
        self.w("if (!taken) {", 3)
        self.w("psx_chain_passes(p, %du);" % n, 4)
        self.w("g_psx_cyc_batch += %du;" % n, 4)
        self.continue_at(i.addr + 8, 4)
        self.w("}", 3)
        self.w("}", 2)
        self.w("psx_chain_passes(p, %du);" % n, 2)
        self.w("goto FB_%08X;" % s, 2)
        self.w("}", 1)

    def muldiv_read(self, i, model, resume, ind):
        """MFHI/MFLO in a fast run. When its wait serviced the devices, write the
        timing state and continue one by one after it."""
        self.w("/* %08X: %08X %s */" % (i.addr, i.word, i.name), ind)
        self.set_reg(i.rd, "cpu->%s" % i.name[2:], ind)
        self.w("if (psx_muldiv_stall_run(cpu)) {", ind)
        self.write_timing(model, ind + 1)
        self.w("goto %s;" % resume, ind + 1)
        self.w("}", ind)

    def link_of(self, i):
        """(register, value) the jump links before its delay slot runs, or None."""
        if i.name in ("jal", "bltzal", "bgezal"):
            return (31, i.addr + 8)
        if i.name == "jalr":
            return (i.rd or 31, i.addr + 8)
        return None

    def fast_check(self, i, model, resume, ind, link=None):
        """For a load or store: unless it is plain RAM, write the timing state
        and continue one by one at resume."""
        if i.name not in FAST_LOADS and i.name not in FAST_STORES:
            return
        base = self.r(i.rs)
        if link and i.rs == link[0] and i.rs:
            base = h8(link[1])
        ea = base if i.simm == 0 else "%s + %s" % (base, h8(i.simm))
        if i.name in FAST_STORES:
            ok = "psx_store_%s_fast_ok(cpu, %s, %s)" % (
                {"sb": "byte", "sh": "half", "sw": "word"}[i.name], ea, h8(i.addr))
            if not self.form.game and i.name != "sb":
                ok += " && !((%s) & %du)" % (ea, 3 if i.name == "sw" else 1)
        elif i.name in ("lb", "lbu"):
            ok = "psx_load_byte_ram_addr_ok(%s)" % ea
        else:
            ok = "psx_load_ram_addr_ok(%s)" % ea
            if not self.form.game:
                ok += " && !((%s) & %du)" % (ea, 3 if i.name == "lw" else 1)
        self.w("if (!(%s)) {" % ok, ind)
        self.write_timing(model, ind + 1)
        self.w("goto R_%08X;" % resume, ind + 1)
        self.w("}", ind)

    def emit_timing(self, model, insns, ind):
        for i in insns:
            for line in model.advance(i):
                self.w(line, ind)

    def write_timing(self, model, ind):
        for line in model.write_back():
            self.w(line, ind)

    def emit(self):
        """C text of the function. In the game form a function with inner entries
        is followed by its shared body and one wrapper per inner entry. Returns
        (text, resume points)."""
        fn = self.fn
        name = self.form.name_of(fn.entry)
        body = []
        self.out = body
        for s in self.starts:
            self.block(s)
        resumes = [s for s in self.starts if s != fn.entry]
        head = ["void %s(CPUState *cpu) {" % name, "    int q = 0;  /* entered through a quiet chain */",
                "    (void)q;", "    g_psx_cyc_bb_defer++;"]
        head += self.resume_switch(resumes)
        head.append("    g_psx_last_fn_entry = %s;" % h8(self.form.entry_value(fn.entry)))
        tail = ["leave: __attribute__((unused));",
                "    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)",
                "        psx_cyc_batch_flush();"]
        if fn.restore_state:
            tail += ["    return;",
                     "leave_restore_state:",
                     "    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)",
                     "        psx_cyc_batch_flush();",
                     "    psx_restore_state_escape();"]
        tail.append("}")
        if fn.entry not in self.start_set:
            # the entry word itself is not translatable: hand it to the interpreter
            body = ["    cpu->pc = %s;" % h8(fn.entry), "    goto leave;"] + body
        text = "\n".join(head + body + tail) + "\n"
        if self.inner_entries:
            text += "\n" + self.shared_body(body, resumes)
        return text, resumes

    @property
    def inner_entries(self):
        """Inner entry points that get wrappers (game form only)."""
        return wrapped_entries(self.fn) if self.form.game else []

    @staticmethod
    def resume_switch(resumes):
        if not resumes:
            return []
        out = ["    if (cpu->pc != 0u) {",
               "        const u32 resume = cpu->pc;",
               "        cpu->pc = 0u;",
               "        switch (resume) {"]
        for s in resumes:
            out.append("        case %s: goto L_%08X;" % (h8(s), s))
        out += ["        default: break;", "        }", "    }"]
        return out

    def shared_body(self, body, resumes):
        """The function's code once more as psx_alias_body_<entry>(cpu, entry), entered
        at the base entry or an inner entry and leaving the deferral count alone,
        plus the wrappers func_<inner entry> that enter it."""
        fn = self.fn
        bname = body_name(fn.entry)
        lines = ["void %s(CPUState *cpu, u32 entry) {" % bname, "    int q = 0;", "    (void)q;"]
        lines += self.resume_switch(resumes)
        lines.append("    switch (entry) {")
        for e in [fn.entry] + self.inner_entries:
            lines.append("    case %s: goto L_%08X;" % (h8(e), e))
        lines += ["    default: return;", "    }"]
        lines += body
        lines += ["leave: __attribute__((unused));", "    return;"]
        if fn.restore_state:
            lines += ["leave_restore_state:", "    psx_restore_state_escape();"]
        lines.append("}")
        for e in self.inner_entries:
            lines += ["", "void %s(CPUState *cpu) {" % self.form.name_of(e),
                      "    g_psx_last_fn_entry = %s;" % h8(self.form.entry_value(e)),
                      "    %s(cpu, %s);" % (bname, h8(e)), "}"]
        return "\n".join(lines) + "\n"


# What a spin loop may hold: register arithmetic, aligned loads and branches
# without link.
SPIN_ALU_R = {"sll", "srl", "sra", "sllv", "srlv", "srav", "addu", "subu", "and", "or", "xor",
              "nor", "slt", "sltu"}
SPIN_ALU_I = {"addiu", "slti", "sltiu", "andi", "ori", "xori", "lui"}
SPIN_LOADS = {"lw", "lh", "lhu", "lb", "lbu"}
SPIN_BRANCHES = {"beq", "bne", "blez", "bgtz", "bltz", "bgez", "j"}
SPIN_MAX_WORDS = 16


def spin_regs(i):
    """(written register, registers read) of a spin-loop instruction."""
    n = i.name
    if n in SPIN_ALU_R:
        if n in ("sll", "srl", "sra"):
            return i.rd, {i.rt}
        return i.rd, {i.rs, i.rt}
    if n == "lui":
        return i.rt, set()
    if n in SPIN_ALU_I or n in SPIN_LOADS:
        return i.rt, {i.rs}
    return 0, {i.rs, i.rt} if n in ("beq", "bne") else ({i.rs} if n != "j" else set())


def spin_loops(fn):
    """The function's spin loops as (head, last word): a backward branch or jump
    whose loop, its delay slot included, is at most SPIN_MAX_WORDS words of
    register arithmetic, aligned loads and branches without link, in which no
    register the loop writes depends, through the loop, on its own value. Each
    pass then computes the same registers from the same inputs, so passes
    repeat exactly until memory or an interrupt changes something; the
    runtime (psx_spin_pass) checks that and skips whole passes."""
    loops = []
    for b, br in fn.insns.items():
        if br.name not in SPIN_BRANCHES or br.target is None or br.target > b:
            continue
        head, last = br.target, b + 4
        if head < fn.entry or last >= fn.limit or (last - head) // 4 + 1 > SPIN_MAX_WORDS:
            continue
        words = [fn.insns.get(a) for a in range(head, last + 4, 4)]
        if any(w is None or w.name not in SPIN_ALU_R | SPIN_ALU_I | SPIN_LOADS | SPIN_BRANCHES
               for w in words):
            continue
        # every delay slot is an ordinary instruction
        if any(w.is_cti and (k + 1 >= len(words) or words[k + 1].is_cti) for k, w in enumerate(words)):
            continue
        deps = {}
        for w in words:
            dst, src = spin_regs(w)
            if dst:
                deps.setdefault(dst, set()).update(r for r in src if r)
        if not spin_acyclic(deps):
            continue
        loops.append((head, last))
    return loops


def spin_acyclic(deps):
    """True when no written register reaches itself through deps."""
    state = {}

    def visit(r):
        if state.get(r) == 1:
            return False
        if state.get(r) == 2 or r not in deps:
            return True
        state[r] = 1
        ok = all(visit(x) for x in deps[r])
        state[r] = 2
        return ok

    return all(visit(r) for r in deps)


def wrapped_entries(fn):
    """The inner entries of a game function that get wrappers into its shared
    body: those with translated code, in a function whose own entry has code."""
    if fn.entry not in fn.insns:
        return []
    return [e for e in fn.inner_entries
            if e in fn.insns and e in fn.starts and fn.entry < e < fn.limit]


def body_name(entry):
    """Name of the shared body of a game function with inner entries."""
    return "psx_alias_body_%08X" % (entry & 0xFFFFFFFF)
