/* The single way to stop on an impossible guest or host state.
 *
 * psx_fatal_halt lives here because every layer, down to the bus, may need
 * it. What it writes on the way out (the last-run report and the freeze
 * dump) and whether a debug server keeps the process alive belong to the
 * diagnostics, which install them as hooks. */
#ifndef PSX_FATAL_H
#define PSX_FATAL_H

#include <signal.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The report the diagnostics write, in the working directory. */
#define PSX_LAST_RUN_REPORT_FILE "psx_last_run_report.json"

typedef struct PsxFatalHooks {
    /* Writes the last-run report and the freeze dump for the first halt. */
    void (*write_reports)(const char *reason);
    /* Non-zero when a debug server listens; *port is its port. */
    int (*debug_server_listening)(int *port);
    /* Serves one pending debug request (called in a loop after the halt). */
    void (*debug_server_poll)(void);
} PsxFatalHooks;

extern const PsxFatalHooks *g_psx_fatal_hooks; /* never null */
void psx_fatal_hooks_install(const PsxFatalHooks *hooks); /* null restores the no-op defaults */

/* Stops the program on an impossible guest or host state. The first call
 * records the reason ("(fatal)" when null) and writes the reports; then the
 * process exits with status 1 (exit handlers run, the report is not
 * rewritten), or, while a debug server listens, only serves it from then on.
 * Never returns. */
PSX_NORETURN void psx_fatal_halt(const char *reason);

/* The text of the first fatal reason, null while there is none; the crash
 * handler sets it too. */
extern const char *volatile g_psx_fatal_reason;

/* 1 once a quit signal (SIGINT, SIGTERM, SIGUSR1) has arrived. The
 * diagnostics' quit handler sets it; the frame loop turns it into a normal
 * shutdown, and long host-side work before the first frame (the mod
 * session's disc fingerprint) gives up when it sees it. */
extern volatile sig_atomic_t g_psx_quit_requested;

PSX_EXTERN_C_END

#endif
