// CPU snapshot payload: the record's first 131 words, little-endian.
#include "runtime/exec/cpu_snapshot.h"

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
    for_each_word(cpu, [out](u32 i, const u32& w) {
        out[4 * i + 0] = (u8)w;
        out[4 * i + 1] = (u8)(w >> 8);
        out[4 * i + 2] = (u8)(w >> 16);
        out[4 * i + 3] = (u8)(w >> 24);
    });
}

int psx_cpu_snapshot_read(CPUState* cpu, const u8* in, u32 length) {
    if (!cpu || !in || length != PSX_CPU_SNAPSHOT_BYTES) return 0;
    for_each_word(cpu, [in](u32 i, u32& w) {
        w = (u32)in[4 * i] | (u32)in[4 * i + 1] << 8 | (u32)in[4 * i + 2] << 16 |
            (u32)in[4 * i + 3] << 24;
    });
    return 1;
}

}  // extern "C"
