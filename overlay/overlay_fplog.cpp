// The register fingerprint log of overlay calls: one record per interpreted
// or native call of a candidate entry, kept in a ring allocated on first use.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "overlay/overlay_loader.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/hash.h"
#include "runtime/core/psx_cycles.h"

namespace {

// A full ring takes 65536 × 304 bytes, which is 19 MiB, so it is allocated only once a call is
// really logged.
constexpr u32 kRecords = 65536;

struct FpRecord {
    u64 seq, cycle;
    u32 address, crc_before, crc_after;
    i32 native;
    u32 before[OVERLAY_REGS_SNAP_WORDS], after[OVERLAY_REGS_SNAP_WORDS];
};
// Two u64 make 16 bytes, three u32 and the i32 another 16, and the two snapshots of 34 words 272,
// which adds up to 304 without padding.
static_assert(sizeof(FpRecord) == 304, "fingerprint records are 304 bytes");

FpRecord* s_ring = nullptr;
u64 s_seq = 0;

// The CRC-32 of GPR 1-31, HI and LO.
u32 regs_crc(const u32* regs) { return crc32_compute(regs + 1, (OVERLAY_REGS_SNAP_WORDS - 1) * 4); }

}  // namespace

extern "C" {

int overlay_fp_enabled(void) {
    // The switch is read on the first call only; the static keeps that answer for the rest of the
    // run.
    static const int on = psx_env_on(ENV_PSX_OVERLAY_FP_LOG);
    return on;
}

void overlay_regs_snap(u32 snap[OVERLAY_REGS_SNAP_WORDS], const struct CPUState* cpu) {
    for (int i = 0; i < 32; ++i) snap[i] = cpu->gpr[i];
    snap[32] = cpu->hi;
    snap[33] = cpu->lo;
}

u32 overlay_regs_crc(const struct CPUState* cpu) {
    u32 regs[OVERLAY_REGS_SNAP_WORDS];
    overlay_regs_snap(regs, cpu);
    return regs_crc(regs);
}

void overlay_fp_log(u32 address, const u32 before[OVERLAY_REGS_SNAP_WORDS], const struct CPUState* after,
                    int mode) {
    // A failed allocation drops this call without advancing s_seq, and the next call tries again.
    if (!s_ring) s_ring = static_cast<FpRecord*>(calloc(kRecords, sizeof(FpRecord)));
    if (!s_ring) return;
    // s_seq counts the records ever written, so its remainder picks the oldest slot once the ring
    // is full: record 65536 replaces record 0.
    FpRecord& r = s_ring[s_seq % kRecords];
    r.seq = s_seq++;
    r.cycle = psx_get_cycle_count();
    r.address = address & 0x1FFFFFFFu;
    memcpy(r.before, before, sizeof r.before);
    overlay_regs_snap(r.after, after);
    r.crc_before = regs_crc(r.before);
    r.crc_after = regs_crc(r.after);
    r.native = mode;
}

int overlay_loader_write_fp_file(const char* path) {
    FILE* f = path ? fopen(path, "w") : nullptr;
    if (!f) return -1;
    const u64 n = s_ring ? (s_seq < kRecords ? s_seq : kRecords) : 0;
    fputs("[", f);
    for (u64 k = 0; k < n; ++k) {
        // Runs from the oldest kept record to the newest. With s_seq at 65540, n is 65536 and k =
        // 0 gives sequence 4 in slot 4, since slots 0 to 3 already hold newer records.
        const FpRecord& r = s_ring[(s_seq - n + k) % kRecords];
        fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,",
                k ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.address, r.crc_before,
                r.crc_after, r.native);
        for (int set = 0; set < 2; ++set) {
            const u32* regs = set ? r.after : r.before;
            fputs(set ? ",\"out_regs\":[" : "\"in_regs\":[", f);
            for (u32 i = 0; i < OVERLAY_REGS_SNAP_WORDS; ++i) fprintf(f, "%s\"0x%08X\"", i ? "," : "", regs[i]);
            fputs("]", f);
        }
        fputs("}", f);
    }
    fputs("]\n", f);
    // fclose writes out what stdio still buffers, so a failure there also turns the result into
    // -1.
    const bool ok = fclose(f) == 0;
    return ok ? (int)n : -1;
}

}  // extern "C"
