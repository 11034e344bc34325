// SPU snapshot block (registers, voices, global state): load, then mix,
// transfer and touch registers as a guest does while the music plays.
#include <cstring>
#include <vector>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/audio/spu.h"

namespace {

constexpr u32 kMainL = 0x1F801D80u, kMainR = 0x1F801D82u;
constexpr u32 kKeyOn = 0x1F801D88u, kKeyOff = 0x1F801D8Cu;
constexpr u32 kNoiseOn = 0x1F801D94u, kReverbOn = 0x1F801D98u;
constexpr u32 kReverbBase = 0x1F801DA2u, kIrqAddr = 0x1F801DA4u;
constexpr u32 kTransferAddr = 0x1F801DA6u, kCtrl = 0x1F801DAAu, kStatus = 0x1F801DAEu;

const fuzz::SnapshotOps kOps = {spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read};

u32 voice_reg(int v, u32 reg) { return 0x1F801C00u + 16u * (u32)v + reg; }

// A fresh SPU over sound RAM full of ADPCM blocks: every block has its own
// filter and shift, and some end, loop or set a loop start.
void reset() {
    static std::vector<u8> blocks;
    if (blocks.empty()) {
        blocks.resize(SPU_RAM_BYTES);
        for (u32 a = 0; a < SPU_RAM_BYTES; a += 16) {
            const u32 in_song = a % 0x800;
            blocks[a] = (u8)((a >> 4) % 0x4D);
            blocks[a + 1] = in_song == 0x7F0 ? 0x03 : in_song == 0 ? 0x04 : (a % 0x1000 == 0x870) ? 0x01 : 0;
            for (u32 i = 2; i < 16; ++i) blocks[a + i] = (u8)(a * 7 + i * 13);
        }
    }
    spu_init();
    std::memcpy(spu_get_ram_ptr(), blocks.data(), SPU_RAM_BYTES);
}

// Mixes in calls of at most 1024 frames, as the audio pump does.
void mix(int frames) {
    static i16 out[2 * 1024];
    for (; frames > 0; frames -= 1024) spu_render(out, frames < 1024 ? frames : 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    reset();
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    mix(1);
    mix(700);
    spu_read(kStatus);
    for (int i = 0; i < 8; ++i) spu_dma_write(0x01234567u * (u32)(i + 1));
    spu_dma_read();
    spu_write(kKeyOn, 0x0003);
    mix(300);
    spu_write(kKeyOff, 0x0001);
    spu_write(kReverbBase, 0xF000);  // a smaller work area from here on
    mix(1024);
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // Handed over at the end: running a seed resets the device this builds on.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    auto keep = [&seeds](const char* name, std::vector<uint8_t> bytes) { seeds.emplace_back(name, std::move(bytes)); };
    fuzz::machine_once();
    reset();
    keep("reset", fuzz::seed_block(kOps));
    // Twelve voices with sweeps, noise and reverb, and a sound-RAM interrupt.
    spu_write(kCtrl, 0x8000 | 0x0080 | 0x0040 | 1 | (5u << 10));
    spu_write(kMainL, 0x3FFF);
    spu_write(kMainR, 0x3FFF);
    spu_write(kReverbBase, 0xE000);
    for (u32 r = 0x1F801DC0u; r <= 0x1F801DFEu; r += 2) spu_write(r, (u16)(r * 0x9E37u));
    spu_write(0x1F801D84u, 0x3000);
    spu_write(0x1F801D86u, 0x3000);
    spu_write(kIrqAddr, 0x2400 / 8);
    for (int v = 0; v < 12; ++v) {
        spu_write(voice_reg(v, 0x0), v % 3 == 0 ? 0xC01F + v : 0x2000);
        spu_write(voice_reg(v, 0x2), v % 3 == 0 ? 0x8040 + v : 0x2000);
        spu_write(voice_reg(v, 0x4), 0x600 + 0x123 * v);
        spu_write(voice_reg(v, 0x6), (0x1000 + 0x800 * (u32)v) / 8);
        spu_write(voice_reg(v, 0x8), 0x0B00 + v);
        spu_write(voice_reg(v, 0xA), 0x1F40 + v);
    }
    spu_write(kReverbOn, 0x0FFF);
    spu_write(kNoiseOn, 0x0400);
    spu_write(kKeyOn, 0x0FFF);
    keep("keyed_on", fuzz::seed_block(kOps));
    mix(1500);
    spu_write(kKeyOff, 0x0005);
    mix(333);
    keep("mid_note", fuzz::seed_block(kOps));
    spu_write(kTransferAddr, 0x3000 / 8);
    spu_write(kCtrl, spu_ctrl_read() | 0x0020);  // DMA write mode
    mix(5000);
    keep("releasing", fuzz::seed_block(kOps));
    for (const auto& [name, bytes] : seeds) sink(name, bytes);
}
