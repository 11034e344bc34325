/* The three 16-bit root counters at 0x1F801100 + 0x10 * n: clock sources,
 * target and wrap events, pulse and toggle interrupts 4, 5 and 6. */
#ifndef PSX_ROOT_COUNTERS_H
#define PSX_ROOT_COUNTERS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct RootCounter {
    u16 count;
    u32 mode;
    u16 target;
    u32 toggle;   /* interrupt line state in toggle mode */
} RootCounter;

#define PSX_TIMER_MODE_RESET_AT_TARGET (1u << 3)
#define PSX_TIMER_MODE_IRQ_TARGET (1u << 4)
#define PSX_TIMER_MODE_IRQ_WRAP (1u << 5)
#define PSX_TIMER_MODE_REPEAT (1u << 6)
#define PSX_TIMER_MODE_TOGGLE (1u << 7)
#define PSX_TIMER_MODE_CLOCK8 (1u << 8)
#define PSX_TIMER_MODE_CLOCK9 (1u << 9)
#define PSX_TIMER_MODE_IRQ_LINE (1u << 10)
#define PSX_TIMER_MODE_REACHED_TARGET (1u << 11)
#define PSX_TIMER_MODE_REACHED_WRAP (1u << 12)

#define PSX_TIMER_DIV_DOTCLOCK 5u
#define PSX_TIMER_DIV_HBLANK 2146u
#define PSX_TIMER_DIV_SYS8 8u

extern RootCounter timers[3];
extern u32 timer_frac[3];
extern u64 g_timer_irq_fired[3];

void timers_init(void);
u32 timers_read(u32 address);
void timers_write(u32 address, u32 value);
void timers_advance(u32 cycles);
u32 timers_cycles_to_irq(u32 i_mask);
void timers_get_snapshot(u16 counts[3], u32 modes[3], u16 targets[3], u32 toggles[3], u32 fracs[3]);
void timers_set_snapshot(const u16 counts[3], const u32 modes[3], const u16 targets[3],
                         const u32 toggles[3], const u32 fracs[3]);
void timers_get_debug(int n, u32 *count_out, u32 *target_out, u32 *mode_out, u64 *fired_out);
void timers_tick(u32 cycles);

/* Snapshot payload: 48 bytes, little-endian, packed. */
#define PSX_TIMERS_SNAPSHOT_BYTES 48u
void timers_snapshot_write(u8 out[48]);
int timers_snapshot_read(const u8 *buf, u32 len); /* 1 ok, 0 refused */

PSX_EXTERN_C_END

#endif
