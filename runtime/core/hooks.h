/* Hook tables: how a lower layer reaches a higher one.
 *
 * A layer that must call upward declares, in its own header, a table of
 * function pointers with no-op defaults:
 *
 *   typedef struct PsxXxxHooks { ... } PsxXxxHooks;
 *   extern const PsxXxxHooks *g_psx_xxx_hooks;               never null
 *   void psx_xxx_hooks_install(const PsxXxxHooks *hooks);   null restores the defaults
 *
 * The higher layer fills a table with the entries it serves and installs it
 * at start-up; a field it leaves null keeps its default. Installing copies
 * the table, so the caller's table may be temporary. */
#ifndef PSX_HOOKS_H
#define PSX_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Copies a hook table of `bytes` bytes (function pointers only) from given
 * into out, taking the entry of defaults for every null entry of given. */
void psx_hooks_fill(void *out, const void *given, const void *defaults, size_t bytes);

PSX_EXTERN_C_END

#endif
