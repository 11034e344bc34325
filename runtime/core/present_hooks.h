/* The host presenter's renderer backends, as the GPU's backend switch asks
 * for them, and its stack profile, as the crash report asks for it. The
 * presentation module installs the table; the defaults answer that no such
 * backend is linked (selection then falls back to software) and that there is
 * no profile. */
#ifndef PSX_PRESENT_HOOKS_H
#define PSX_PRESENT_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct gr_backend_ops;

typedef struct PsxPresentHooks {
    /* The OpenGL and Vulkan backend tables, null when not available. */
    struct gr_backend_ops* (*gl_backend_get)(void);
    struct gr_backend_ops* (*vk_backend_get)(void);
    /* The frame loop's stack profile as JSON into buf (the crash report
     * embeds it); returns the length, 0 when there is no profile. */
    int (*stack_profile_json)(char* buf, size_t size);
} PsxPresentHooks;

extern const PsxPresentHooks* g_psx_present_hooks;            /* never null */
void psx_present_hooks_install(const PsxPresentHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
