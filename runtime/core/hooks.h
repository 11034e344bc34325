/* Hook tables: how a lower layer reaches a higher one.
 *
 * A layer that must call upward declares a table of function pointers with
 * no-op defaults, in this form:
 *
 *   typedef struct PsxXxxHooks { ... } PsxXxxHooks;
 *   extern const PsxXxxHooks *g_psx_xxx_hooks;               never null
 *   void psx_xxx_hooks_install(const PsxXxxHooks *hooks);   null restores the defaults
 *
 * A higher module fills a table with the entries it serves and installs it
 * at start-up. Installing copies the given entries over the installed ones;
 * an entry left null keeps what is installed (the no-op default until then),
 * so several modules may each install their own entries of one table. */
#ifndef PSX_HOOKS_H
#define PSX_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The install step of every table of `bytes` bytes (function pointers only):
 * with given null, returns defaults; otherwise copies the non-null entries of
 * given over *installed (first reset to defaults when current is defaults)
 * and returns installed. */
const void *psx_hooks_install(void *installed, const void *given, const void *defaults,
                              const void *current, size_t bytes);

PSX_EXTERN_C_END

#endif
