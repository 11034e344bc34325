// The interrupt controller's registers: I_STAT, I_MASK, the acknowledge and
// mask writes the bus decodes, and the Cause IP2 bit kept in step.
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/device_ops.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"

// I_STAT and I_MASK are defined with the controller's state table
// (irq_clocks.cpp).
extern "C" {
u64 g_vblank_ack_count = 0;
}

namespace {
u32 *s_cause_ptr = nullptr;
// A static array: the debug reader always gets a ring, even an empty one.
ImaskTraceEntry imask_trace_entries[PSX_IMASK_TRACE_SIZE];
u64 imask_trace_seq = 0;
psx::DiagRingOver<ImaskTraceEntry, PSX_IMASK_TRACE_SIZE> imask_trace{imask_trace_entries, imask_trace_seq};
u32 imask_bit7_set_count = 0;
u32 imask_bit7_clear_count = 0;
constexpr u32 kSioBit = 1u << PSX_IRQ_SIO;
}  // namespace

extern "C" {

u32 *psx_irq_refresh_cause_ip2(void) {
    // Without a registered Cause word there is nothing to keep in step, and the caller gets null.
    if (s_cause_ptr) {
        if (i_stat & i_mask & PSX_IRQ_BITS)
            *s_cause_ptr |= PSX_CAUSE_IP2;
        else
            *s_cause_ptr &= ~PSX_CAUSE_IP2;
    }
    return s_cause_ptr;
}

void psx_irq_set_cause_ptr(u32 *cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void psx_irq_raise(i32 irq, i32 source) {
    // Shifting a 32-bit value by more than 31 is undefined, so such numbers are dropped.
    if (irq < 0 || irq > 31) return;
    i_stat |= 1u << irq;
    psx_irq_refresh_cause_ip2();
    g_psx_diag_hooks->device_trace_note(irq, source);
}

void interrupt_ack_masked(u32 value, u32 width_mask) {
    const u32 old = i_stat;
    // A written 0 clears a pending bit and a 1 keeps it; bits outside the access width and from
    // bit 11 up are kept too. With old 5, value 4 and width mask 0xFFFF, the result is 4: vblank
    // is acknowledged, DMA and the rest are untouched.
    i_stat = old & (value | ~width_mask | 0xFFFFF800u);
    if ((old & 1u) && !(i_stat & 1u)) ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

void interrupt_write_mask_masked(u32 value, u32 mask, u32 width) {
    const u32 old = i_mask;
    const u32 merged = (old & ~mask) | (value & mask);
    u32 next = merged & PSX_IRQ_BITS;
    // A write that would clear bit 7 while the card code asks for a hold leaves it enabled and
    // also marks the SIO interrupt pending.
    if ((old & kSioBit) && !(merged & kSioBit) &&
        g_psx_devices->sio_card_should_hold_imask_bit7()) {
        next |= kSioBit;
        i_stat |= kSioBit;
    }
    i_mask = next;

    ImaskTraceEntry &e = *imask_trace.record().entry;
    e.old_mask = old;
    e.new_mask = next;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.width = (u8)width;
    // Both flags compare the stored mask, not the written one, so a held clear counts as no
    // change.
    e.bit7_set = (next & kSioBit) && !(old & kSioBit);
    e.bit7_clear = (old & kSioBit) && !(next & kSioBit);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    if (e.bit7_set) ++imask_bit7_set_count;
    if (e.bit7_clear) ++imask_bit7_clear_count;

    g_psx_devices->sio_card_handoff_on_imask(old, next);
    // Refreshing last lets Cause take in the new mask, the bit raised by a hold and anything the
    // handoff changes in either register.
    psx_irq_refresh_cause_ip2();
}

const ImaskTraceEntry *memory_get_imask_trace(u32 *out_idx, u32 *out_count) {
    // Either out pointer may be null; the total is cut to 32 bits.
    if (out_idx) *out_idx = imask_trace.next_slot();
    if (out_count) *out_count = (u32)imask_trace.total();
    return imask_trace.data();
}

u32 memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
u32 memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }
}
