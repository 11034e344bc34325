/* Host fibers for guest threads: each fiber has its own host stack and all
 * run cooperatively on the main thread (user contexts). */
#ifndef PSX_FIBER_H
#define PSX_FIBER_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxFiber PsxFiber;
typedef void (*PsxFiberEntry)(void* arg);

/* Smallest stack a fiber gets, in bytes. */
#define PSX_FIBER_MIN_STACK 8192u

/* Makes the calling thread a fiber (without an own stack) and returns it;
 * returns the current fiber when there already is one. */
PsxFiber* psx_fiber_convert_thread(void);

/* The current fiber, null until a thread has been converted. */
PsxFiber* psx_fiber_current(void);

/* Creates a fiber with a stack of max(stack_size, PSX_FIBER_MIN_STACK)
 * bytes that starts in entry(arg) at the first switch to it. Returns null
 * when an allocation or the context capture fails. The entry function must
 * never return (the process aborts if it does). */
PsxFiber* psx_fiber_create(size_t stack_size, PsxFiberEntry entry, void* arg);

/* Suspends the current fiber and runs `to`; returns when some fiber
 * switches back. Does nothing when `to` is null or already current. */
void psx_fiber_switch(PsxFiber* to);

/* Frees a fiber that is not running; null is ignored. */
void psx_fiber_destroy(PsxFiber* fiber);

/* The stack size a fiber was given (0 for a converted thread). */
size_t psx_fiber_stack_size(const PsxFiber* fiber);

PSX_EXTERN_C_END

#endif
