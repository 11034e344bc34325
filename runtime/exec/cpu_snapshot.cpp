// CPU snapshot payload: the record's first 131 words, little-endian.
#include "runtime/exec/cpu_snapshot.h"

#include "runtime/core/snap_pack_cpp.h"

namespace {

constexpr u32 kWords = PSX_CPU_SNAPSHOT_BYTES / 4;

// The payload words in record order: gpr[32], pc, hi, lo, cop0[32],
// gte_data[32], gte_ctrl[32].
template <typename Rec, typename Fn>
void for_each_word(Rec* cpu, Fn fn) {
    u32 i = 0;
    for (auto& w : cpu->gpr) fn(i++, w);
    fn(i++, cpu->pc);
    fn(i++, cpu->hi);
    fn(i++, cpu->lo);
    for (auto& w : cpu->cop0) fn(i++, w);
    for (auto& w : cpu->gte_data) fn(i++, w);
    for (auto& w : cpu->gte_ctrl) fn(i++, w);
}

}  // namespace

static_assert(kWords == 131, "CPU payload is 131 words");

extern "C" {

u32 psx_cpu_snapshot_bytes(void) { return PSX_CPU_SNAPSHOT_BYTES; }

void psx_cpu_snapshot_write(const CPUState* cpu, u8* out) {
    if (!cpu || !out) return;
    SnapWriter w(out, PSX_CPU_SNAPSHOT_BYTES);
    for_each_word(cpu, [&w](u32, const u32& v) { w.put32(v); });
}

int psx_cpu_snapshot_read(CPUState* cpu, const u8* in, u32 length) {
    SnapCheck check("cpu");
    if (!cpu || !in || !check.length(length, PSX_CPU_SNAPSHOT_BYTES)) return check.refuse();
    // Register 0 reads as zero everywhere: generated code never loads it.
    SnapReader peek(in, length);
    if (!check.range("gpr[0]", peek.get32(), 0, 0)) return check.refuse();
    SnapReader r(in, length);
    for_each_word(cpu, [&r](u32, u32& v) { v = r.get32(); });
    return 1;
}

}  // extern "C"
