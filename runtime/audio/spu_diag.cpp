// SPU diagnostics: the debug server's records, sound-RAM peeks and the
// snapshot's part digests.
#include "runtime/audio/spu_diag.h"

#include <cstdlib>
#include <cstring>

#include "runtime/audio/cd_audio.h"
#include "runtime/audio/spu_internal_cpp.h"
#include "runtime/core/hash.h"

// Copies the live SPU state in g into plain records without changing it. The record functions
// share one pattern: clear the record, copy registers and counters, then derive what the state
// does not store, such as the voice masks, the applied volumes and byte addresses. The digests
// take another path: the snapshot writer fills one kept block, which is then hashed part by part.
// The block and g have no lock here, so calls belong on the guest thread. The size checks stop the
// build when a field change alters a record's size.
static_assert(sizeof(SpuDebugInfo) == 80, "SpuDebugInfo layout");
static_assert(sizeof(SpuVoiceState) == 40, "SpuVoiceState layout");
static_assert(sizeof(SpuGlobalState) == 72, "SpuGlobalState layout");

using namespace spu;

namespace {

// Snapshot parts: registers, voices, global state.
constexpr u32 kPartEnds[3] = {512, 3056, SPU_SNAPSHOT_BYTES};
u8* s_digest_block = nullptr;  // allocated on the first digest

u32 active_mask() {
    u32 m = 0;
    for (int v = 0; v < kVoices; ++v)
        if (g.voices[v].active) m |= 1u << v;
    return m;
}

u32 sweep_mask(int reg) {
    u32 m = 0;
    for (int v = 0; v < kVoices; ++v)
        if (voice_reg(v, reg) & kSweepMode) m |= 1u << v;
    return m;
}

}  // namespace

extern "C" {

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->ctrl = g.regs[kCtrl];
    out->active_mask = active_mask();
    // A fixed volume is doubled and then halved, so register 0x3FFF reads 0x7FFE and comes out as
    // 0x3FFF; in sweep mode this is half the current level.
    out->main_l = (i16)(current_volume(g.regs[kMainVolL], g.sweep_main_env[0]) >> 1);
    out->main_r = (i16)(current_volume(g.regs[kMainVolR], g.sweep_main_env[1]) >> 1);
    out->cd_l = (i16)g.regs[kCdVolL];
    out->cd_r = (i16)g.regs[kCdVolR];
    out->key_on_count = g.key_on_count;
    out->render_frames = g.render_frames;
    out->nonzero_frames = g.nonzero_frames;
    out->last_peak = g.last_peak;
    out->peak = g.peak;
    out->cd_frames = spu_cd_audio_frames_held();
    out->cd_push_frames = spu_cd_audio_push_frames();
    out->cd_overflow_frames = spu_cd_audio_overflow_frames();
    out->cd_underflow_frames = spu_cd_audio_underflow_frames();
}

void spu_get_voice_state(u32 voice, SpuVoiceState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    // Tested after the clearing, so a bad index still leaves a defined record, and before g.voices
    // is indexed.
    if (voice >= (u32)kVoices) return;
    const int v = (int)voice;
    const SpuVoice& s = g.voices[v];
    out->active = s.active;
    out->vol_l = voice_reg(v, kVoiceVolL);
    out->vol_r = voice_reg(v, kVoiceVolR);
    out->pitch = voice_reg(v, kVoicePitch);
    out->start = voice_reg(v, kVoiceStart);
    out->adsr_lo = voice_reg(v, kVoiceAdsrLo);
    out->adsr_hi = voice_reg(v, kVoiceAdsrHi);
    out->loop = voice_reg(v, kVoiceRepeat);
    out->cur_addr = s.cur_addr;
    out->repeat_addr = s.repeat_addr;
    out->flags = s.flags;
    out->sample_idx = (u8)s.sample_idx;
    out->phase = (u16)s.phase;
    out->env = s.env;
    out->env_phase = s.env_phase;
    // Not halved, unlike the main volumes above: a fixed register of 0x3FFF gives 0x7FFE.
    out->vol_cur_l = current_volume(out->vol_l, g.sweep_voice_env[v][0]);
    out->vol_cur_r = current_volume(out->vol_r, g.sweep_voice_env[v][1]);
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->ctrl = g.regs[kCtrl];
    out->main_vol_l = g.regs[kMainVolL];
    out->main_vol_r = g.regs[kMainVolR];
    out->kon = g.kon_latch & 0xFFFFFFu;
    out->koff = g.koff_latch & 0xFFFFFFu;
    out->pmon = reg_pair(kPitchModLo);
    out->non = reg_pair(kNoiseLo);
    out->eon = reg_pair(kReverbOnLo);
    out->endx = g.endx_latch & 0xFFFFFFu;
    out->active_mask = active_mask();
    out->irq_flag = g.irq_flag;
    out->reverb_on = (g.regs[kCtrl] & kCtrlReverb) ? 1 : 0;
    // The register counts 8-byte units: 0x1000 gives byte address 0x8000, and the largest, 0xFFFF,
    // gives 0x7FFF8, still inside sound RAM.
    out->irq_addr = (u32)g.regs[kIrqAddr] * 8;
    out->reverb_mbase = (u32)g.regs[kReverbBase] * 8;
    out->reverb_cur = g.rev_cur;
    out->capture_pos = g.capture_pos;
    out->noise_lfsr = g.noise_lfsr;
    out->sweep_l_mask = sweep_mask(kVoiceVolL);
    out->sweep_r_mask = sweep_mask(kVoiceVolR);
    out->sweep_main = ((g.regs[kMainVolL] & kSweepMode) ? 1u : 0u) | ((g.regs[kMainVolR] & kSweepMode) ? 2u : 0u);
}

u32 spu_ram_peek(u32 offset, u8* destination, u32 length) {
    if (offset > kRamMask || !destination) return 0;
    // The offset is already known to be below kRamBytes, so the subtraction cannot wrap, as offset
    // + length could. Offset 0x7FFF0 with length 0x100 copies 16 bytes.
    const u32 n = length < kRamBytes - offset ? length : kRamBytes - offset;
    std::memcpy(destination, &g.ram[offset], n);
    return n;
}

void spu_snapshot_part_digests(u32 out[3]) {
    if (!out) return;
    out[0] = out[1] = out[2] = 0;
    // The block is kept for later calls; after a failed allocation the pointer stays null and the
    // next call tries again.
    if (!s_digest_block) s_digest_block = static_cast<u8*>(std::malloc(SPU_SNAPSHOT_BYTES));
    if (!s_digest_block) return;
    spu_snapshot_write(s_digest_block);
    u32 begin = 0;
    for (int i = 0; i < 3; ++i) {
        // The parts lie back to back, so each begins where the last ended: 512, 2544 and 64 bytes.
        out[i] = crc32_compute(s_digest_block + begin, kPartEnds[i] - begin);
        begin = kPartEnds[i];
    }
}

}  // extern "C"
