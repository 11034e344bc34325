// A snapshot holds the devices as of the moment it is taken, even when they
// have fallen behind the CPU's cycle count between two device services; and
// taking one changes nothing of the live run.
//
// The machine runs a fixed script in place of a guest program: it charges
// cycles as instructions do, looks at the pending interrupts at a check point
// after each step as the interrupt check does (the globals, no catch-up),
// acknowledges what it sees, reads the root counters and now and then moves a
// counter's target. Everything it sees goes into a log and into RAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/mdec/mdec.h"
#include "state/boot_state.h"
#include "state_test_machine.h"

namespace {

using statetest::kBios;
using statetest::kEntry;

constexpr u32 kIStat = 0x1F801070u, kIMask = 0x1F801074u;
constexpr u32 kTimerBase = 0x1F801100u;  // counter n at + 0x10 * n: count, mode, target
constexpr u32 kLogRam = 0x00100000u;     // where the script keeps what it saw
constexpr u32 kRepeatAtTarget = (1u << 3) | (1u << 4) | (1u << 6);
constexpr u32 kTimerIrqs = (1u << 5) | (1u << 6);  // root counters 1 and 2
constexpr u32 kVblankIrq = 1u;

u32 mix(u32 x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

struct Trace {
    std::vector<u64> log;
    u32 ram_at = 0;
    void note(u64 v) {
        log.push_back(v);
        u8* ram = memory_get_ram_ptr();
        const u32 w = (u32)v;
        std::memcpy(ram + kLogRam + (ram_at % 0x10000u) * 4, &w, 4);
        ++ram_at;
    }
};

// A machine with counters 1 and 2 counting system clocks and interrupting at
// their targets, and the vblank, with nothing behind: the devices are synced
// to the cycle count.
void start_machine(CPUState& cpu) {
    statetest::machine_reset(cpu, 3);
    psx_cycles_resync_after_restore(&cpu);
    // An MDEC that has decoded: the age of its last decode comes back from a
    // load as it was (one that never decoded comes back as decoded just
    // before the load, a question of its own).
    mdec_last_color_decode_cycle = 0;
    i_stat = 0;
    psx_write_word(kIMask, kTimerIrqs | kVblankIrq);
    psx_write_word(kTimerBase + 0x14, kRepeatAtTarget);
    psx_write_word(kTimerBase + 0x18, 7777);
    psx_write_word(kTimerBase + 0x24, kRepeatAtTarget);
    psx_write_word(kTimerBase + 0x28, 3001);
}

// One step of the script: the step number alone decides what it does.
void step(u32 i, Trace& run) {
    const u32 r = mix(i);
    psx_cyc_charge(1 + r % 97);
    if (i % 97 == 96) psx_advance_cycles(30000);  // a long stall: services split at each event, vblanks come
    const u32 seen = i_stat & i_mask;  // the interrupt check point's view
    if (seen) {
        run.note(0x1000000000ull | (u64)i << 16 | seen);
        run.note(psx_get_cycle_count());
        psx_write_word(kIStat, ~seen);
    }
    if (i % 13 == 0) {
        run.note(psx_read_half(kTimerBase + 0x10));
        run.note(psx_read_half(kTimerBase + 0x20));
    }
    if (i % 51 == 0) psx_write_word(kTimerBase + 0x28, 200 + (r >> 8) % 4000);
}

// Runs steps [from, to); every `snap_every` steps (0: never) a raw snapshot
// is taken and thrown away, as rewind and the self-check take theirs.
void run_steps(const CPUState& cpu, u32 from, u32 to, Trace& run, u32 snap_every = 0) {
    for (u32 i = from; i < to; ++i) {
        step(i, run);
        if (snap_every && i % snap_every == 0) {
            u8* buf = nullptr;
            u64 len = 0;
            ASSERT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &buf, &len), 1);
            std::free(buf);
        }
    }
}

// What the run ends with: the log, the cycle count, and the whole machine
// (RAM, CPU record, every device block) as a raw container.
struct End {
    std::vector<u64> log;
    u64 cycles;
    std::vector<u8> image;
};
End finish(const CPUState& cpu, Trace& run) {
    End e{run.log, psx_get_cycle_count(), {}};
    e.image = statetest::machine_image(cpu);
    return e;
}

void expect_same(const End& a, const End& b, const std::string& what) {
    EXPECT_EQ(a.cycles, b.cycles) << what;
    for (size_t i = 0; i < a.log.size() && i < b.log.size(); ++i)
        ASSERT_EQ(a.log[i], b.log[i]) << what << ", log entry " << i;
    ASSERT_EQ(a.log.size(), b.log.size()) << what;
    if (a.image == b.image) return;
    std::string parts;
    const auto sa = statetest::split_sections(a.image), sb = statetest::split_sections(b.image);
    for (size_t i = 0; i < sa.size() && i < sb.size(); ++i)
        if (sa[i].payload != sb[i].payload) parts += " " + std::to_string(sa[i].id);
    ADD_FAILURE() << what << ": the machines differ in sections" << parts;
}

enum class Kind { File, Buffer, Raw };

std::vector<u8> save(const CPUState& cpu, Kind kind, const std::string& dir) {
    u8* buf = nullptr;
    u64 len = 0;
    if (kind == Kind::File) {
        const std::string path = dir + "/slot.pst";
        EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
        return statetest::file_bytes(path);
    }
    const int ok = kind == Kind::Buffer ? boot_state_save_buffer(&cpu, kBios, kEntry, &buf, &len)
                                        : boot_state_save_buffer_raw(&cpu, kBios, kEntry, &buf, &len);
    EXPECT_EQ(ok, 1);
    std::vector<u8> v(buf, buf + len);
    std::free(buf);
    return v;
}

// Loads as the save-state and rewind loads do.
void load(const std::vector<u8>& c, CPUState& cpu) {
    ASSERT_EQ(boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu), 1);
    psx_cycles_resync_after_restore(&cpu);
    interrupts_resync_after_restore();
}

constexpr u32 kSteps = 3000;

// Saved between two device services, the machine runs on; loaded, it runs
// the same steps again and must see, do and end with exactly the same.
TEST(SnapshotCatchUp, LoadReplaysTheStepsAfterTheSave) {
    const std::string dir = statetest::temp_dir("catch_up");
    struct Case {
        u32 save_after;
        Kind kind;
    };
    // Save points that fall between services (no I/O access in the steps
    // just before them), for each kind of container.
    const Case cases[] = {{400, Kind::File}, {1005, Kind::Buffer}, {1502, Kind::Raw}, {2222, Kind::Raw}};
    for (const Case& c : cases) {
        const std::string what = "saved after step " + std::to_string(c.save_after);
        CPUState cpu;
        Trace before;
        start_machine(cpu);
        run_steps(cpu, 0, c.save_after, before);
        const std::vector<u8> container = save(cpu, c.kind, dir);

        Trace after_save;
        run_steps(cpu, c.save_after, kSteps, after_save);
        const End original = finish(cpu, after_save);

        load(container, cpu);
        Trace after_load;
        run_steps(cpu, c.save_after, kSteps, after_load);
        const End replay = finish(cpu, after_load);
        EXPECT_GT(original.log.size(), 100u) << what;
        expect_same(original, replay, what);
    }
    std::filesystem::remove_all(dir);
}

// A run that takes snapshots on the way is the same run, cycle for cycle and
// byte for byte, as one that takes none.
TEST(SnapshotCatchUp, SnapshotsLeaveTheRunAsItWas) {
    CPUState cpu;
    Trace plain;
    start_machine(cpu);
    run_steps(cpu, 0, kSteps, plain);
    const End without = finish(cpu, plain);

    for (u32 every : {1u, 7u, 50u}) {
        Trace snapped;
        start_machine(cpu);
        run_steps(cpu, 0, kSteps, snapped, every);
        expect_same(without, finish(cpu, snapped), "a snapshot every " + std::to_string(every) + " steps");
    }
}

}  // namespace
