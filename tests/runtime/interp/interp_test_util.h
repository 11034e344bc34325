// Test helpers for the interpreter: a small instruction encoder, a CPU record
// bound to a test bus over guest RAM, and a stepping driver.
#pragma once

#include <cstring>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

#include "runtime/core/memory.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/machine.h"

namespace itest {

enum Reg : u32 {
    zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7,
    t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, s0 = 16, s1 = 17, sp = 29, ra = 31
};

constexpr u32 R(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
constexpr u32 Jt(u32 op, u32 target) { return (op << 26) | ((target >> 2) & 0x3FFFFFFu); }

constexpr u32 NOP = 0;
constexpr u32 addu(u32 d, u32 s, u32 t) { return R(0x21, s, t, d); }
constexpr u32 subu(u32 d, u32 s, u32 t) { return R(0x23, s, t, d); }
constexpr u32 addiu(u32 t, u32 s, u32 imm) { return I(0x09, s, t, imm); }
constexpr u32 ori(u32 t, u32 s, u32 imm) { return I(0x0D, s, t, imm); }
constexpr u32 lui(u32 t, u32 imm) { return I(0x0F, 0, t, imm); }
constexpr u32 lw(u32 t, u32 s, u32 off) { return I(0x23, s, t, off); }
constexpr u32 sw(u32 t, u32 s, u32 off) { return I(0x2B, s, t, off); }
constexpr u32 beq(u32 s, u32 t, i32 words) { return I(0x04, s, t, (u32)words); }
constexpr u32 bne(u32 s, u32 t, i32 words) { return I(0x05, s, t, (u32)words); }
constexpr u32 j(u32 target) { return Jt(0x02, target); }
constexpr u32 jal(u32 target) { return Jt(0x03, target); }
constexpr u32 jr(u32 s) { return R(0x08, s, 0, 0); }
constexpr u32 jalr(u32 d, u32 s) { return R(0x09, s, 0, d); }
constexpr u32 mfc0(u32 t, u32 d) { return (0x10u << 26) | (0u << 21) | (t << 16) | (d << 11); }
constexpr u32 mtc0(u32 t, u32 d) { return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11); }
constexpr u32 RFE = (0x10u << 26) | (0x10u << 21) | 0x10u;

inline u8* ram() { return memory_get_ram_ptr(); }

inline void poke(u32 addr, u32 value) { std::memcpy(ram() + (addr & 0x1FFFFCu), &value, 4); }
inline u32 peek(u32 addr) {
    u32 v;
    std::memcpy(&v, ram() + (addr & 0x1FFFFCu), 4);
    return v;
}
inline void load_program(u32 addr, const std::vector<u32>& words) {
    for (size_t i = 0; i < words.size(); i++)
        poke(addr + 4 * (u32)i, words[i]);
}

// The test bus: RAM through its mirrors; other addresses read as 0 and
// their writes are counted.
inline u32 g_other_writes = 0;
inline bool is_ram(u32 a) { return (a & 0x1F800000u) == 0; }
inline u32 rd_w(u32 a) { return is_ram(a) ? peek(a) : 0; }
inline u32 rd_h(u32 a) {
    u16 v = 0;
    if (is_ram(a))
        std::memcpy(&v, ram() + (a & 0x1FFFFEu), 2);
    return v;
}
inline u32 rd_b(u32 a) { return is_ram(a) ? ram()[a & 0x1FFFFFu] : 0; }
inline void wr_w(u32 a, u32 v) {
    if (is_ram(a)) poke(a, v); else g_other_writes++;
}
inline void wr_h(u32 a, u32 v) {
    u16 h = (u16)v;
    if (is_ram(a)) std::memcpy(ram() + (a & 0x1FFFFEu), &h, 2); else g_other_writes++;
}
inline void wr_b(u32 a, u32 v) {
    if (is_ram(a)) ram()[a & 0x1FFFFFu] = (u8)v; else g_other_writes++;
}

inline void reset_cpu(CPUState* cpu) {
    psx_machine_attach_devices();
    std::memset(cpu, 0, sizeof *cpu);
    cpu->read_word = rd_w;
    cpu->write_word = wr_w;
    cpu->read_half = rd_h;
    cpu->write_half = wr_h;
    cpu->read_byte = rd_b;
    cpu->write_byte = wr_b;
    for (int i = 0; i < 33; i++)
        cpu->read_absorb[i] = 0;
    cpu->read_absorb_which = 32;
    cpu->read_fudge = 32;
    cpu->ld_which = 32;
    cpu->cop0[PSX_COP0_SR] = 0;
    dirty_ram_ld_delay_discard();
}

// Executes one instruction at pc (the word already in RAM) and returns the
// next pc: *next after straight flow, cpu->pc after a transfer.
inline u32 step(CPUState* cpu, u32 pc, int* result = nullptr) {
    u32 next = pc + 4;
    int r = exec_one_fetched(cpu, pc, peek(pc), &next);
    if (result)
        *result = r;
    return r ? cpu->pc : next;
}

// Steps from pc until it reaches end (or max instructions ran); returns the
// final pc.
inline u32 run_until(CPUState* cpu, u32 pc, u32 end, int max = 100) {
    for (int n = 0; n < max && pc != end; n++)
        pc = step(cpu, pc);
    return pc;
}

}  // namespace itest
