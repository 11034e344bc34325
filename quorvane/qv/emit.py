"""C emission of discovered functions (game form and BIOS form)."""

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
            self.w("psx_cyc_batch_flush();", ind)
            self.w("psx_check_interrupts_at_point(cpu, %s);" % h8(target), ind)
            if src is not None and (target, src + 4) in self.spins:
                self.w("psx_spin_pass(cpu, %s);" % h8(target), ind)
            self.w("goto L_%08X;" % target, ind)
        else:
            self.exit_to(h8(target), ind)

    def exit_to(self, expr, ind):
        self.w("psx_cyc_batch_flush();", ind)
        self.w("psx_check_interrupts_at_point(cpu, %s);" % expr, ind)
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
        (trap that does not come back). stepped: its cycle step was merged into
        an earlier one (see merged_steps)."""
        n = i.name
        R = self.r
        bios = not self.form.game
        self.w("/* %08X: %08X %s */" % (i.addr, i.word, n), ind)
        if n in ("lb", "lbu", "lh", "lhu", "lw"):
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
        """stepped: the cycle steps of the jump (and, with slot_stepped, of its
        delay slot) were charged by a merged run before it."""
        fn = self.fn
        n = i.name
        d = fn.insns[i.addr + 4]
        R = self.r
        self.w("/* %08X: %08X %s */" % (i.addr, i.word, n), ind)
        if not stepped:
            self.step(i, ind)
        self.w("{", ind)
        ind2 = ind + 1
        conds = {
            "beq": "%s == %s" % (R(i.rs), R(i.rt)),
            "bne": "%s != %s" % (R(i.rs), R(i.rt)),
            "blez": "(i32)%s <= 0" % R(i.rs),
            "bgtz": "(i32)%s > 0" % R(i.rs),
            "bltz": "(i32)%s < 0" % R(i.rs),
            "bgez": "(i32)%s >= 0" % R(i.rs),
            "bltzal": "(i32)%s < 0" % R(i.rs),
            "bgezal": "(i32)%s >= 0" % R(i.rs),
        }
        if n in conds:
            self.w("const int taken = %s;" % conds[n], ind2)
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
        if n in conds:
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
                self.w("psx_cyc_batch_flush();", ind2)
                self.w("psx_check_interrupts_at_point(cpu, target);", ind2)
                self.w("cpu->pc = target;", ind2)
                self.w("goto leave_restore_state;", ind2)
            else:
                self.exit_to("target", ind2)
        self.w("}", ind)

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
        a = s
        first = True
        # settled: no load is pending here (the last instruction was stepped). At a
        # block start that is only likely, so the merged charge's own test decides.
        settled = True
        while True:
            if a != s and a in self.start_set:
                self.transfer(a, 1)
                return
            if a not in fn.insns or not (fn.entry <= a < fn.limit):
                self.continue_at(a, 1)
                return
            i = fn.insns[a]
            self.fetch_if_new_line(a, first, 1)
            first = False
            run = self.run_at(a)
            if len(run) - (0 if settled else 1) >= 2:
                if self.emit_run(run, settled, 1):
                    return
                a = run[-1].addr + 4
                settled = True
                continue
            if i.is_cti:
                self.cti(i, 1)
                return
            if not self.insn(i, 1):
                return
            settled = i.name in self.SETTLING or self.pure(i)
            a += 4

    # -- merged cycle steps ---------------------------------------------------
    PURE = {"sll", "srl", "sra", "sllv", "srlv", "srav", "addu", "subu", "and", "or", "xor",
            "nor", "slt", "sltu", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
            "mthi", "mtlo", "sync"}

    def pure(self, i):
        """Register-only instruction whose only runtime effect is its cycle step."""
        return i.name in self.PURE or (self.form.game and i.name in ("add", "addi", "sub"))

    # Instructions whose step leaves no load pending; a run may end with one.
    SETTLING = {"sb", "sh", "sw", "mult", "multu", "div", "divu", "mfhi", "mflo"}
    RUN_ENDS = {"sb", "sh", "sw", "mult", "multu", "div", "divu"}

    def mergeable(self, i):
        return self.pure(i) or i.name in self.RUN_ENDS

    def run_at(self, a):
        """The instructions from a whose cycle steps can be charged as one: register-
        only instructions, ending at a store, a multiply/divide or a jump (with its
        delay slot when that is mergeable too). Stops before a block start. A store
        or multiply/divide ends the run because its effect must follow every step
        before it and precede every later one."""
        fn = self.fn
        out = []
        b = a
        while b in fn.insns and fn.entry <= b < fn.limit and (b == a or b not in self.start_set):
            i = fn.insns[b]
            if i.is_cti:
                out.append(i)
                d = fn.insns.get(b + 4)
                if d is not None and not d.is_cti and self.mergeable(d):
                    out.append(d)
                break
            if not self.mergeable(i):
                break
            out.append(i)
            if i.name in self.RUN_ENDS:
                break
            b += 4
        return out

    def emit_run(self, run, settled, ind):
        """Emits a run: its steps as one merged charge when that is exact, the
        steps one by one otherwise, then the instructions. Unless a step is known
        to precede it, the first instruction is stepped on its own (it commits any
        pending load). Returns True when the run ended the block (a jump)."""
        lead = run[0]
        merged = run if settled else run[1:]
        if not settled:
            self.step(lead, ind)
        # Lines entered after the run's first word: the merged charge is exact
        # only when each of their fetches hits (a miss spends credits and cycles).
        lines = [m.addr for m in merged if m is not lead and (m.addr & 0xF) == 0]
        self.merged_steps(merged, lines, ind)
        for k, m in enumerate(run):
            if m.is_cti:
                self.cti(m, ind, stepped=True, slot_stepped=len(run) > k + 1)
                return True
            self.insn(m, ind, stepped=True)
        return False

    def merged_steps(self, run, lines, ind):
        """The cycle steps of the run's instructions as one. They follow a step, so
        no load is pending: each step spends a credit of the register the next
        instruction consumes (w) or charges one cycle, clears the credits of its
        registers and re-arms the no-register slot. Exact while the batch grows
        without limit checks and every line the run enters is cached; otherwise
        the steps run one by one, with the fetches of the lines between them."""
        k = len(run)
        first = {}
        union = 0
        for idx, i in enumerate(run, 1):
            m = i.step_mask()
            union |= m
            for r in range(1, 32):
                if m >> r & 1 and r not in first:
                    first[r] = idx
        self.w("if (cpu->read_absorb_which < 32u && cpu->ld_which == 32u && g_psx_cyc_bb_defer > 0 &&", ind)
        self.w("    !g_ls_replay_active && !g_event_step_conservative && !psx_in_device_service &&", ind)
        cond = "    g_psx_cyc_batch < 0x80000000u"
        for a in lines:
            cond += " &&\n" + "    " * ind + "    g_psx_icache_tv[%du] == %s" % ((a >> 2) & 0x3FF, h8(a))
        self.w(cond + ") {", ind)
        self.w("const u32 w = cpu->read_absorb_which;", ind + 1)
        self.w("u32 c = cpu->read_absorb[w], n;", ind + 1)
        if first:
            self.w("u32 j = 0u;", ind + 1)
            self.w("switch (w) {", ind + 1)
            for r in sorted(first):
                self.w("case %du: j = %du; break;" % (r, first[r]), ind + 1)
            self.w("default: break;", ind + 1)
            self.w("}", ind + 1)
            self.w("if (j) {", ind + 1)
            self.w("n = (j > c ? j - c : 0u) + (%du - j);" % k, ind + 2)
            self.w("c = 0u;", ind + 2)
            self.w("} else {", ind + 1)
            self.w("n = %du > c ? %du - c : 0u;" % (k, k), ind + 2)
            self.w("c = %du > c ? 0u : c - %du;" % (k, k), ind + 2)
            self.w("}", ind + 1)
        else:
            self.w("n = %du > c ? %du - c : 0u;" % (k, k), ind + 1)
            self.w("c = %du > c ? 0u : c - %du;" % (k, k), ind + 1)
        self.w("cpu->read_absorb[w] = (u8)c;", ind + 1)
        for r in range(1, 32):
            if union >> r & 1:
                self.w("cpu->read_absorb[%d] = 0;" % r, ind + 1)
        self.w("cpu->read_absorb[32] = (u8)cpu->ld_absorb;", ind + 1)
        self.w("cpu->read_fudge = 32u;", ind + 1)
        self.w("g_psx_cyc_batch += n;", ind + 1)
        self.w("} else {", ind)
        for i in run:
            if i.addr in lines:
                self.w("psx_icache_fetch(cpu, %s);" % h8(i.addr), ind + 1)
            self.w("psx_cyc_step(cpu, %s);" % h8(i.step_mask()), ind + 1)
        self.w("}", ind)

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
        head = ["void %s(CPUState *cpu) {" % name, "    g_psx_cyc_bb_defer++;"]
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
        lines = ["void %s(CPUState *cpu, u32 entry) {" % bname]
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
