// What the diagnostics cost a run that arms nothing: the hot-path entry
// points must not allocate their rings, and arming one must.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "child_process.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "diag/telemetry.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_events.h"
#include "runtime/exec/machine.h"
#include "runtime/gpu/gpu.h"

namespace {

// A field of /proc/self/status in KiB.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stol(line.substr(n + 1));
    return -1;
}

u32 read_zero(void*, u32) { return 0; }

// Large blocks are mapped on their own for the whole program, so that the
// address space shows a ring the child allocates whatever earlier tests
// allocated and freed: the allocator otherwise raises its threshold when a
// ring is freed, and a later ring is carved from heap it already holds.
const int g_mapped_blocks = mallopt(M_MMAP_THRESHOLD, 1 << 20);

// Every entry point the runtime calls on its hot paths, many times.
void run_hot_paths() {
    CPUState cpu{};
    static const i16 frames[2048 * 2] = {};
    for (int i = 0; i < 100000; ++i) {
        spu_event_record(SPU_EV_KEYON, (u8)(i % 24), 0x1000, (u32)i * 8, 0, 0);
        audio_trace_event(AUDIO_EV_RENDER, 735, 180);
        audio_trace_pcm(i & 3, frames, 2048);
        device_trace_note(i & 7, i);
        parity_trace_note_write((u32)i * 4, 4, 0x80010000);
        parity_trace_record(0, 0x80010000, 0, 0, 0x80010000, read_zero, nullptr);
        card_data_writes_check((u32)i, (u32)i, 4);
        debug_server_poll();
        debug_server_record_frame();
        debug_server_trace_ram_read_watch((u32)i, 0);
        debug_server_dirty_break_maybe_pause(0x80010000, &cpu);
        gpu_write_gp0(0xE1000000u | (u32)(i & 0x3FF));  // one packet for the GP0 ring
    }
}

TEST(MemoryCost, UnarmedRingsTakeNoMemory) {
    // Measured in a child, so that nothing this test binary did before counts.
    ChildResult r = run_in_child([] {
        psx_machine_attach_devices();
        psx_diag_attach();
        gpu_init();
        status_kib("VmSize");  // the reader's own first use
        const long size0 = status_kib("VmSize"), rss0 = status_kib("VmRSS");
        run_hot_paths();
        const long size1 = status_kib("VmSize"), rss1 = status_kib("VmRSS");
        // The smallest ring armed below holds 32 MiB; a run that arms nothing
        // must not come near that.
        if (size1 - size0 > 1024 || rss1 - rss0 > 1024) _exit(10);
        device_trace_arm(1);
        const long size2 = status_kib("VmSize");
        if (size2 - size1 < 32 * 1024) _exit(11);  // armed: the ring exists
        // The debug server's start arms the sound recorders: 32 MiB of SPU
        // events, four 16 MiB taps and 16 MiB of audio events.
        if (!spu_event_arm(1)) _exit(12);
        const long size3 = status_kib("VmSize");
        if (size3 - size2 < 32 * 1024) _exit(13);
        if (!audio_trace_arm(1)) _exit(14);
        const long size4 = status_kib("VmSize");
        if (size4 - size3 < 80 * 1024) _exit(15);
        // And the GP0 packet ring: 1,048,576 entries of 104 bytes.
        if (gpu_gp0_ring_total() != 0) _exit(16);
        if (!gpu_gp0_ring_arm(1)) _exit(17);
        if (status_kib("VmSize") - size4 < 100 * 1024) _exit(18);
        _exit(0);
    });
    EXPECT_TRUE(r.exited(0)) << "status " << r.status;
}

}  // namespace
