/* The SPU's diagnostic event ring: key on, key off, sample ends and sound-RAM
 * interrupts. Guest thread only. Its only reader is the debug server, which
 * arms it when it starts: until then nothing is recorded and the ring's
 * 32 MiB are not allocated. */
#ifndef PSX_SPU_EVENTS_H
#define PSX_SPU_EVENTS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define SPU_EVENT_ENTRIES 1048576u

#define SPU_EV_KEYON 1
#define SPU_EV_KEYOFF 2
#define SPU_EV_END_STOP 3
#define SPU_EV_END_LOOP 4
#define SPU_EV_IRQ 5

typedef struct SpuEvent {
    u64 seq;
    u32 frame;    /* host frame */
    u8 kind;
    u8 voice;     /* 0xFF for an interrupt */
    u16 pitch;    /* 0 for an interrupt */
    u32 address;
    u32 adsr;     /* low register in the low half */
    u32 volume;   /* left in the low half */
} SpuEvent;

/* Records one event (the SPU's register writes, mixer and reverb call it). */
void spu_event_record(u8 kind, u8 voice, u16 pitch, u32 address, u32 adsr, u32 volume);
u64 spu_event_total(void);
/* The newest min(count, recorded, ring size) events, oldest first. */
u32 spu_event_get(SpuEvent* out, u32 count);
void spu_event_reset(void);
/* Records from now on (on) or stops, freeing the ring and zeroing the counters
 * (off). Arming allocates the ring; 0 when there is no memory for it. */
int spu_event_arm(int on);
int spu_event_armed(void);

PSX_EXTERN_C_END

#endif
