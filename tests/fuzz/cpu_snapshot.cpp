// CPU record snapshot block (general, COP0 and GTE registers), followed by
// GTE command words: load the block, canonicalise the GTE registers as a
// state load does, then run the commands on whatever the registers hold.
#include <cstring>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/exec/cpu_snapshot.h"
#include "runtime/gte/gte.h"

namespace {

CPUState s_cpu;

u32 bytes() { return psx_cpu_snapshot_bytes(); }
void write(uint8_t* b) { psx_cpu_snapshot_write(&s_cpu, b); }
int read(const uint8_t* b, uint32_t n) { return psx_cpu_snapshot_read(&s_cpu, b, n); }
const fuzz::SnapshotOps kOps = {bytes, write, read};

const u8 kOpcodes[] = {GTE_OP_RTPS, GTE_OP_NCLIP, GTE_OP_OP,    GTE_OP_DPCS,  GTE_OP_INTPL, GTE_OP_MVMVA,
                       GTE_OP_NCDS, GTE_OP_CDP,   GTE_OP_NCDT,  GTE_OP_NCCS,  GTE_OP_CC,    GTE_OP_NCS,
                       GTE_OP_NCT,  GTE_OP_SQR,   GTE_OP_DPCL,  GTE_OP_DPCT,  GTE_OP_AVSZ3, GTE_OP_AVSZ4,
                       GTE_OP_RTPT, GTE_OP_GPF,   GTE_OP_GPL,   GTE_OP_NCCT};

// A known command from a fuzzed word: its opcode by table index, the other
// bits (sf, mx, v, tx, lm) as given.
u32 command_from(u32 w) {
    const u8 op = kOpcodes[(w & 0x3F) % sizeof kOpcodes];
    return (w & 0x01FFFFC0u) | op;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    std::memset(&s_cpu, 0, sizeof s_cpu);
    const size_t block = PSX_CPU_SNAPSHOT_BYTES;
    const size_t head = size < block ? size : block;
    if (!fuzz::load_checked(kOps, data, size > block ? block : size) || head < block) return 0;
    gte_canonicalize_cpu_state(&s_cpu);
    for (size_t off = block; off + 4 <= size && off < block + 64; off += 4) {
        u32 w;
        std::memcpy(&w, data + off, 4);
        gte_execute(&s_cpu, command_from(w));
    }
    for (u32 n = 0; n < 32; ++n) {
        gte_read_data(&s_cpu, n);
        gte_read_ctrl(&s_cpu, n);
    }
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    std::memset(&s_cpu, 0, sizeof s_cpu);
    sink("zero", fuzz::seed_block(kOps));
    // A projection set-up: identity rotation, a screen offset and distance,
    // one vertex, then RTPS, NCLIP and AVSZ3.
    for (u32 r : {GTE_R11R12, GTE_R22R23}) s_cpu.gte_ctrl[r] = 0x1000;
    s_cpu.gte_ctrl[GTE_R33] = 0x1000;
    s_cpu.gte_ctrl[GTE_OFX] = 160u << 16;
    s_cpu.gte_ctrl[GTE_OFY] = 120u << 16;
    s_cpu.gte_ctrl[GTE_H] = 200;
    s_cpu.gte_ctrl[GTE_ZSF3] = 0x155;
    s_cpu.gte_data[GTE_VXY0] = (50u << 16) | (u16)-40;
    s_cpu.gte_data[GTE_VZ0] = 300;
    s_cpu.gpr[29] = 0x801FFF00u;
    s_cpu.pc = 0x80010000u;
    s_cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    std::vector<uint8_t> b = fuzz::seed_block(kOps);
    for (u32 cmd : {(u32)GTE_OP_RTPS | GTE_CMD_SF, (u32)GTE_OP_NCLIP, (u32)GTE_OP_AVSZ3})
        for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(cmd >> (8 * i)));
    sink("projection", b);
}
