// demo_debug_runner PORT
// Boots the demo disc headless through the project's BIOS with the debug
// server started in this process on 127.0.0.1:PORT (the program itself never
// starts it), and runs until a client sends "quit" (or a safety limit of two
// minutes passes, which ends the process with status 3). The game's entry
// point is known, so the save-state slots live in the working directory.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "diag/debug_server.h"
#include "present/host_present.h"

namespace {

constexpr unsigned kSafetySeconds = 120;

void on_vblank() { sdl_vblank_present(); }

void on_alarm(int) { _exit(3); }

// The entry point from the demo's PS-X EXE header (offset 0x10).
unsigned demo_entry_pc() {
    std::ifstream f(DEMO_EXE, std::ios::binary);
    unsigned char h[0x14] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    return (unsigned)h[0x10] | (unsigned)h[0x11] << 8 | (unsigned)h[0x12] << 16 | (unsigned)h[0x13] << 24;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    if (port <= 0) {
        std::fprintf(stderr, "usage: demo_debug_runner PORT\n");
        return 2;
    }
    signal(SIGALRM, on_alarm);
    alarm(kSafetySeconds);
    char tmpl[] = "/tmp/demo_debug_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 2;
    std::printf("workdir %s\n", dir);
    std::fflush(stdout);
    psx_attach_all();
    psx_crash_trace_install_handlers();
    debug_server_init(port);
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(DEMO_CUE);
    plan.headless = true;
    plan.memcard_dir = dir;
    plan.entry_pc = demo_entry_pc();
    plan.vblank_callback = on_vblank;
    return run_session(plan);
}
