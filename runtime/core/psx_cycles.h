/* Guest time: the 64-bit cycle count, the per-instruction charging helpers,
 * the load-delay credit model and the multiply/divide and GTE interlocks.
 *
 * The charging helpers are static inline: every generated file, the
 * interpreter and the memory bus carry their own copies, and all copies
 * behave identically. This header compiles as C11 and C++. */
#ifndef PSX_CYCLES_H
#define PSX_CYCLES_H

#include <string.h>

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

/* ---- cycle-core state (main thread only) ---- */
extern u64 psx_cycle_count;          /* cycles since boot, without the batch */
extern u32 g_psx_cyc_batch;          /* charged, not yet folded into the count */
extern u32 g_psx_cyc_batch_limit;    /* limit of the current batch, 0 = none */
extern i32 g_psx_cyc_bb_defer;       /* >0: batch grows without limit checks */
extern u64 psx_next_service_cycle;   /* next device service; 0 = next charge */
extern i32 psx_in_device_service;    /* 1 while the devices are being serviced */
extern i32 g_event_step_conservative;/* 1: devices stepped one cycle at a time */
/* Post-load probe counters, counted while g_plp_cycle_diag is set: device
 * services, and those that moved device time forward with the cycles they
 * moved in all and at most in one service. */
extern u64 g_plp_svc_calls;
extern u64 g_plp_adv_calls;
extern u64 g_plp_adv_sum;
extern u32 g_plp_adv_max;
/* Counts the runtime's out-of-line work a running guest can cause: device
 * services and I/O catch-up, loads that leave the inline RAM path,
 * instruction-cache misses, slow charges and full interrupt checks. Two equal
 * readings bracket guest code that only computed, read RAM and charged cycles
 * inline (the spin-loop skip relies on it). */
extern u64 g_psx_side_epoch;

/* Idle-loop detector switch and counters. */
extern i32 g_idle_skip_enabled;      /* -1 = not read yet */
extern i32 g_idle_note_suppress;
extern u64 g_idle_skip_count;
extern u64 g_idle_skip_cycles;
extern u32 g_idle_skip_last_pc;
extern u32 g_idle_skip_last_quantum;

/* Owned by the memory bus, read by the inline loads. */
extern u8 *g_psx_ram;                /* guest RAM, indexed with addr & 0x1FFFFF */
extern i32 g_psx_load_delay;         /* PSX_LOAD_DELAY: -1 unread, 0 off, 1 on */
extern i32 g_psx_poll_proof;         /* PSX_POLL_PROOF extra cycles: -1 unread */
extern i32 g_dma_exec_depth;         /* >0 while a DMA transfer runs (dma.h) */
i32 psx_load_delay_enabled(void);
/* Reads the two switches above if they are unread. Unread, they keep the
 * inline load paths and every fast run of generated code off (until some
 * slow load happens to read them), so the dispatcher reads them before it
 * enters generated code. */
void psx_load_switches_read_(void);
static inline void psx_load_switches_read(void) {
    if ((g_psx_load_delay | g_psx_poll_proof) < 0)
        psx_load_switches_read_();
}
u32 psx_cyc_load_word_slow(CPUState *cpu, u32 addr, u32 rt, u32 src_mask);
u16 psx_cyc_load_half_slow(CPUState *cpu, u32 addr, u32 rt, u32 src_mask);
u8 psx_cyc_load_byte(CPUState *cpu, u32 addr, u32 rt, u32 src_mask);

/* ---- out-of-line cycle core ---- */
void psx_devices_service_to_now(void);
/* Before an access to the I/O register at `address`: the timed devices that
 * access may read or change catch up, and the next service point is chosen
 * again at the next charge. */
void psx_devices_mmio_sync(u32 address);
void psx_devices_mmio_sync_irq_status(void); /* before reading I_STAT or I_MASK */
void psx_devices_sync_for_snapshot(void);    /* before a machine snapshot is written */
void psx_advance_cycles_slow(u32 n);
void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState *cpu);
void psx_event_step_conservative_env_init(void);
i32 psx_cycle_replay_begin(u64 cycle);
u64 psx_cycle_replay_end(void);
i32 psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState *cpu, u32 pc);
u32 psx_idle_cycles_to_next_observable_event(void);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

/* Multiply/divide and GTE timing (the GTE's command latencies,
 * PSX_GTE_LAT_M1 and psx_gte_cmd_latency, live with the GTE in gte.h). */
extern const u8 PSX_MULT_TAB24[24];

/* Multiply latency by the first operand's magnitude, and the busy time a
 * multiply or divide starts (against the committed count). Inline: generated
 * code's fast runs hold multiplies and divides and call nothing. */
static inline u32 psx_mult_latency_s(i32 a) {
    const u32 m = ((u32)a ^ (u32)(a >> 31)) | 0x400u;
    return PSX_MULT_TAB24[__builtin_clz(m)];
}
static inline u32 psx_mult_latency_u(u32 a) { return PSX_MULT_TAB24[__builtin_clz(a | 0x400u)]; }
static inline u64 psx_muldiv_set(CPUState *cpu, u32 latency) {
    cpu->muldiv_busy_until = psx_cycle_count + latency;
    return cpu->muldiv_busy_until;
}
void psx_muldiv_stall(CPUState *cpu);
u64 psx_gte_set(CPUState *cpu, u32 latency);
void psx_gte_stall(CPUState *cpu);
void psx_gte_read(CPUState *cpu, u32 rt);

/* Snapshot payload of the cycle count: 8 bytes, little-endian. */
#define PSX_CYCLES_SNAPSHOT_BYTES 8u
void psx_cycles_snapshot_write(u8 out[8]);
int psx_cycles_snapshot_read(const u8 *buf, u32 len); /* 1 ok, 0 refused */

/* ---- inline charging helpers ---- */

/* Add k cycles to the count and service the devices when the service point
 * is reached (never from inside a service); 1 when they were serviced. */
static inline int psx_cyc_add_serviced_(u32 k) {
    psx_cycle_count += k;
    if (!psx_in_device_service &&
        (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle)) {
        psx_devices_service_to_now();
        return 1;
    }
    return 0;
}

static inline void psx_cyc_add_(u32 k) {
    (void)psx_cyc_add_serviced_(k);
}

/* Commit folded cycles: the slow path in conservative or replay mode. 1 when
 * work ran out of line (that path, or a device service). */
static inline int psx_cyc_commit_serviced_(u32 n) {
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_advance_cycles_slow(n);
        return 1;
    }
    return psx_cyc_add_serviced_(n);
}

static inline void psx_cyc_commit_(u32 n) {
    (void)psx_cyc_commit_serviced_(n);
}

/* Commit the batch and n more cycles; 1 when work ran out of line. */
static inline int psx_advance_cycles_serviced_(u64 n64) {
    u32 n = (u32)n64;
    int serviced = 0;
    if (g_psx_cyc_batch) {
        u32 b = g_psx_cyc_batch;
        u32 s = b + n;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (s < b) {            /* 32-bit overflow: add the batch on its own */
            serviced = psx_cyc_commit_serviced_(b);
        } else {
            n = s;
        }
    }
    if (n == 0)
        return serviced;
    return psx_cyc_commit_serviced_(n) | serviced;
}

static inline void psx_advance_cycles(u64 n64) {
    (void)psx_advance_cycles_serviced_(n64);
}

/* The cycles an MFHI/MFLO waits for the multiplier: none when it is done, and
 * none when it is done a cycle from now (it counts as done now). */
static inline u64 psx_muldiv_wait_(CPUState *cpu) {
    const u64 now = psx_cycle_count, busy = cpu->muldiv_busy_until;
    if (busy <= now)
        return 0;
    if (busy == now + 1) {
        cpu->muldiv_busy_until = now;
        return 0;
    }
    return busy - now;
}

/* The wait of an MFHI/MFLO in a fast run of generated code: psx_muldiv_stall
 * for a run whose credit register holds no credit (the translator checks
 * that, so the credit needs no update) and whose cycles so far are in the
 * batch. Returns 1 when work ran out of line. */
static inline int psx_muldiv_stall_run(CPUState *cpu) {
    const u64 n = psx_muldiv_wait_(cpu);
    return n ? psx_advance_cycles_serviced_(n) : 0;
}

static inline void psx_cyc_batch_flush(void) {
    if (g_psx_cyc_batch) {
        u32 b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_commit_(b);
    }
}

static inline u64 psx_get_cycle_count(void) {
    return psx_cycle_count + g_psx_cyc_batch;
}

/* The whole charge procedure: replay and conservative stepping, inside a
 * device service, deferred batching, the batch limit and its commit. */
static inline void psx_cyc_charge_body_(u32 n) {
    u32 b, s, limit;
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    b = g_psx_cyc_batch;
    s = b + n;
    if (s >= b) {
        if (g_psx_cyc_bb_defer > 0) {
            g_psx_cyc_batch = s;
            return;
        }
        if (b == 0) {
            if (psx_next_service_cycle > psx_cycle_count) {
                u64 d = psx_next_service_cycle - psx_cycle_count;
                limit = d < 64 ? (u32)d : 64u;
            } else {
                limit = 1;
            }
            g_psx_cyc_batch_limit = limit;
        } else {
            limit = g_psx_cyc_batch_limit;
        }
        if (s < limit) {
            g_psx_cyc_batch = s;
            return;
        }
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_commit_(s);
        return;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cyc_commit_(b);
    psx_cyc_commit_(n);
}

/* psx_cyc_charge_body_ out of line, for the split charge below. */
void psx_cyc_charge_full(u32 n);

/* Charge n cycles. Generated code (which defines PSX_CYC_CHARGE_SPLIT) keeps
 * only the common case inline, where a charge with nothing special going on
 * grows the batch, and calls psx_cyc_charge_full for the rest: small enough
 * for the compiler to inline it into every instruction. The runtime's own
 * callers, which mostly charge outside generated code, keep it whole. */
static inline void psx_cyc_charge(u32 n) {
#ifdef PSX_CYC_CHARGE_SPLIT
    const u32 b = g_psx_cyc_batch, s = b + n;
    if (((u32)g_ls_replay_active | (u32)g_event_step_conservative | (u32)psx_in_device_service) == 0 &&
        g_psx_cyc_bb_defer > 0 && s >= b) {
        g_psx_cyc_batch = s;
        return;
    }
    psx_cyc_charge_full(n);
#else
    psx_cyc_charge_body_(n);
#endif
}

/* The per-instruction step (psx_cyc_issue_, psx_cyc_clear_credits_,
 * psx_cyc_step), shared with native overlay libraries. */
#include "runtime/core/cyc_step.h"

/* Timing of a main-RAM load on the fast path (base 2 + RAM wait 3, plus 2
 * when no load was pending). */
static inline void psx_cyc_ram_load_timing_(CPUState *cpu, u32 rt, u32 reg_mask) {
    u8 k;
    if (!(g_psx_load_delay >= 0 ? g_psx_load_delay : psx_load_delay_enabled()))
        return;
    psx_cyc_issue_(cpu);
    psx_cyc_clear_credits_(cpu, reg_mask);
    k = cpu->ld_which;
    if (k == rt)
        k = 0;
    cpu->read_absorb[k] = (u8)cpu->ld_absorb;
    cpu->read_fudge = k;
    cpu->read_absorb[(k & 31) | cpu->read_absorb_which] = 0;
    cpu->ld_which = 32;
    cpu->read_absorb_which = 0;
    cpu->ld_absorb = 5;
    psx_cyc_charge(cpu->read_fudge == 32 ? 7u : 5u);
    cpu->ld_which = (u8)(rt & 31);
}

/* Main-RAM reads of the inline load paths (address through any segment). */
static inline u32 psx_ram_word(u32 address) {
    u32 v;
    memcpy(&v, g_psx_ram + (address & 0x1FFFFFu), 4);
    return v;
}
static inline u16 psx_ram_half(u32 address) {
    u16 v;
    memcpy(&v, g_psx_ram + (address & 0x1FFFFFu), 2);
    return v;
}
static inline u8 psx_ram_byte(u32 address) {
    return g_psx_ram[address & 0x1FFFFFu];
}

/* Whether a load takes the inline RAM path: word and half loads outside the
 * recorder and lockstep modes from an address that is main RAM; byte loads
 * also need no replay, read watch, running DMA or poll-proof cycles, and
 * an address below KSEG2. */
static inline int psx_load_ram_mode_ok(void) {
    return ((u32)g_ls_mode | (u32)g_ds_recording) == 0;
}
/* Nonzero while any mode keeps byte loads off the inline path. */
static inline u32 psx_load_byte_ram_mode_busy(void) {
    return (u32)g_ls_mode | (u32)g_ls_replay_active | (u32)g_ds_recording |
           (u32)g_ram_read_watch_active | (u32)g_dma_exec_depth | (u32)g_psx_poll_proof;
}
static inline int psx_load_byte_ram_mode_ok(void) {
    return psx_load_byte_ram_mode_busy() == 0;
}
static inline int psx_load_ram_addr_ok(u32 address) {
    return (address & 0x1F800000u) == 0;
}
static inline int psx_load_byte_ram_addr_ok(u32 address) {
    return (address & 0x1F800000u) == 0 && address <= 0xBFFFFFFFu;
}

static inline u32 psx_cyc_load_word(CPUState *cpu, u32 address, u32 rt, u32 reg_mask) {
    if (!psx_load_ram_mode_ok() || !psx_load_ram_addr_ok(address))
        return psx_cyc_load_word_slow(cpu, address, rt, reg_mask);
    psx_cyc_ram_load_timing_(cpu, rt, reg_mask);
    return psx_ram_word(address);
}

static inline u16 psx_cyc_load_half(CPUState *cpu, u32 address, u32 rt, u32 reg_mask) {
    if (!psx_load_ram_mode_ok() || !psx_load_ram_addr_ok(address))
        return psx_cyc_load_half_slow(cpu, address, rt, reg_mask);
    psx_cyc_ram_load_timing_(cpu, rt, reg_mask);
    return psx_ram_half(address);
}

/* psx_cyc_load_byte with its plain-RAM case inline: RAM through KSEG1, no
 * recorder, replay, read watch or DMA running and no poll-proof cycles. */
static inline u8 psx_cyc_load_byte_inline(CPUState *cpu, u32 address, u32 rt, u32 reg_mask) {
    if (!psx_load_byte_ram_mode_ok() || !psx_load_byte_ram_addr_ok(address))
        return psx_cyc_load_byte(cpu, address, rt, reg_mask);
    psx_cyc_ram_load_timing_(cpu, rt, reg_mask);
    return psx_ram_byte(address);
}

PSX_EXTERN_C_END

#endif
