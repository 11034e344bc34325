/* The devices' timeline: for each timed device, the cycle it has been
 * advanced to and the absolute cycle of its next event, asked of the device
 * only when its state has changed since.
 *
 * A device service (psx_cycles.h) advances only the devices whose next event
 * falls due in its step, and the devices that ask to see every step; the
 * others lag behind and catch up in one advance, by all the cycles they
 * missed, when their state is read or changed from outside their own advance.
 * Their advance between two events only counts down, so one advance over the
 * whole distance leaves them as the steps one by one would have.
 *
 * Every device function that reads or changes a lagging device's state from
 * outside the device service (a getter, a snapshot, a switch, a debug
 * command) calls psx_device_catch_up first; register accesses through the
 * bus catch every device up before the access. */
#ifndef PSX_DEVICE_TIMELINE_H
#define PSX_DEVICE_TIMELINE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The timed devices, in the order a service step advances them. */
typedef enum PsxDeviceClock {
    PSX_CLOCK_SIO,
    PSX_CLOCK_CDROM,
    PSX_CLOCK_DMA,
    PSX_CLOCK_TIMERS,
    PSX_CLOCK_IRQ,        /* the vblank clock */
    PSX_CLOCK_SPU_SAMPLE, /* the 768-cycle SPU sample clock (no state of its own) */
    PSX_CLOCK_COUNT
} PsxDeviceClock;

/* Advances the device by the cycles it lags behind the others, as of the
 * cycle they stand at, and asks it for its next event again at the next
 * service (its state is about to be read or changed). */
void psx_device_catch_up(PsxDeviceClock clock);
void psx_devices_catch_up_all(void);
/* The same for a set of devices (bit 1 << PsxDeviceClock for each). */
void psx_devices_catch_up_set(u32 clocks);
#define PSX_CLOCKS_ALL ((1u << PSX_CLOCK_COUNT) - 1u)

/* The timed devices whose state an access to the I/O register at physical
 * address `address` may read or change, as such a set. */
u32 psx_device_clocks_at(u32 address);
/* The device's state was replaced as a whole (reset, snapshot load): it
 * stands at the others' cycle without advancing, and is asked again. */
void psx_device_restart(PsxDeviceClock clock);

PSX_EXTERN_C_END

#endif
