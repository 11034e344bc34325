// psx_fatal_halt and its hooks.
#include "runtime/core/fatal.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/hooks.h"

namespace {

// Stops emulation on a fatal error. The first halt stores its reason and writes the reports; then
// the process exits with status 1, or, if a debug server is listening, polls it forever.
constexpr size_t kReasonCap = 384;

char s_fatal_reason[kReasonCap];
volatile sig_atomic_t s_halted = 0;

void no_reports(const char *) {}
// Returning 0 selects the exit branch, so a halt before any hooks are installed ends the process.
int no_debug_server(int *) { return 0; }
void no_poll(void) {}

const PsxFatalHooks k_defaults = {
    .write_reports = no_reports,
    .debug_server_listening = no_debug_server,
    .debug_server_poll = no_poll,
};
PsxFatalHooks s_installed;

}  // namespace

extern "C" {

const char *volatile g_psx_fatal_reason = nullptr;
volatile sig_atomic_t g_psx_quit_requested = 0;
const PsxFatalHooks *g_psx_fatal_hooks = &k_defaults;

void psx_fatal_hooks_install(const PsxFatalHooks* hooks) {
    g_psx_fatal_hooks = static_cast<const PsxFatalHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_fatal_hooks, sizeof s_installed));
}

PSX_NORETURN void psx_fatal_halt(const char *reason) {
    const char *text = reason ? reason : "(fatal)";
    if (!s_halted) {
        // Set before the reports run, so a second halt raised inside write_reports skips this
        // block instead of recursing.
        s_halted = 1;
        // Keep a copy: callers may pass a buffer that does not outlive them.
        std::snprintf(s_fatal_reason, sizeof s_fatal_reason, "%s", text);
        // A reason that is already published stays; the reports still get this call's text, cut to
        // 383 bytes plus the terminator.
        if (!g_psx_fatal_reason) g_psx_fatal_reason = s_fatal_reason;
        g_psx_fatal_hooks->write_reports(s_fatal_reason);
    }
    int port = 0;
    if (!g_psx_fatal_hooks->debug_server_listening(&port)) {
        std::fprintf(stderr, "psx: fatal: %s (details in %s)\n", text, PSX_LAST_RUN_REPORT_FILE);
        std::fflush(stderr);
        std::exit(1);
    }
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d "
                 "for post-mortem ring queries.\n",
                 text, port);
    std::fflush(stderr);
    for (;;) {
        // Nothing leaves this loop, which keeps the no-return promise; the 1 ms sleep stops it
        // from spinning a core.
        g_psx_fatal_hooks->debug_server_poll();
        ::usleep(1000);
    }
}

}  // extern "C"
