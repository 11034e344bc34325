// XA-ADPCM decoding of real-time audio sectors, resampling to 44,100 Hz and
// the CD audio volume matrix.
#include <cstring>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/cd_audio.h"
#include "runtime/cdrom/cdrom_internal_cpp.h"

namespace cdrom {

namespace {

constexpr int kGroups = 18;
constexpr int kGroupBytes = 128;
constexpr int kGroupHeader = 16;
constexpr int kWords = 28;
constexpr int kOutRate = 44100;
constexpr int kZeroRunMin = 64;
// Predictor weights in 64ths, which is why decode_unit adds 32 and shifts right by 6.
constexpr i32 kFilterK0[4] = {0, 60, 115, 98};
constexpr i32 kFilterK1[4] = {0, 0, -52, -55};

// Interleaved left and right, for mono sources too. Both buffers are shared by all calls, so
// decoding is not reentrant.
i16 s_decoded[kXaMaxFrames * 2];
i16 s_out[kXaOutFrames * 2];

i32 clamp16(i32 v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Decodes the 28 samples of one sound unit into dst (stride 2 frames apart
// when stereo); hist holds the newest and previous output.
void decode_unit(const u8* group, int unit, i32* hist, i16* dst, int stride) {
    const u8 param = group[4 + unit];
    const int filter = (param >> 4) & 3;
    // Ranges 0 to 12 give shifts 12 down to 0; 13 to 15 would go negative and are held at 0.
    int shift = 12 - (param & 0x0F);
    if (shift < 0) shift = 0;
    const i32 k0 = kFilterK0[filter], k1 = kFilterK1[filter];
    for (int w = 0; w < kWords; ++w) {
        // Each 4-byte word carries one nibble for each of the eight units: unit 5 takes the high
        // nibble of byte 2.
        const u8 b = group[kGroupHeader + w * 4 + unit / 2];
        // The nibble is moved to the top half of a signed byte so that the shift back extends its
        // sign: 0xF becomes -1.
        const i32 nibble = (i32)(i8)((unit & 1) ? (b & 0xF0) : (u8)(b << 4)) >> 4;
        const i32 s = clamp16((i32)((u32)nibble << shift) + ((hist[0] * k0 + hist[1] * k1 + 32) >> 6));
        // The clamped sample feeds the next prediction; the older value must move down before it
        // is overwritten.
        hist[1] = hist[0];
        hist[0] = s;
        dst[w * stride] = (i16)s;
    }
}

void report_zero_runs(const i16* frames, int count, i32 lba, u32 flag) {
    int run = 0;
    // Runs one step past the last frame so that a run reaching the end is reported too.
    for (int i = 0; i <= count; ++i) {
        if (i < count && frames[i * 2] == 0 && frames[i * 2 + 1] == 0) {
            ++run;
            continue;
        }
        if (run >= kZeroRunMin) {
            const u32 first = (u32)(i - run);
            // Length fills bits 0 to 13, hence the limit of 16383, and the start frame bits 14 to
            // 27; flag sits above them.
            const u32 len = run > 16383 ? 16383u : (u32)run;
            audio_trace_event(AUDIO_EV_XA_ZERO, (u32)lba, len | ((first << 14) & 0x0FFFC000u) | flag);
        }
        run = 0;
    }
}

}  // namespace

void apply_volume(i16* frames, int count) {
    const u8* v = g_decode_vol;
    // 0x80 is unity gain, since products are shifted right by 7; this matrix passes both channels
    // straight through.
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
    for (int i = 0; i < count; ++i) {
        const i32 l = frames[i * 2], r = frames[i * 2 + 1];
        frames[i * 2] = (i16)clamp16(((v[0] * l) >> 7) + ((v[2] * r) >> 7));
        frames[i * 2 + 1] = (i16)clamp16(((v[1] * l) >> 7) + ((v[3] * r) >> 7));
    }
}

void xa_decode_and_push(const u8* raw, u8 file, u8 channel, u8 coding, i32 lba) {
    // History carries over from sector to sector of one stream, and is cleared when the stream
    // changes so that old samples don't leak into the new one.
    if (!g.xa_active || g.xa_file != file || g.xa_channel != channel || g.xa_coding != coding) {
        g.xa_hist_l[0] = g.xa_hist_l[1] = g.xa_hist_r[0] = g.xa_hist_r[1] = 0;
        g.xa_file = file;
        g.xa_channel = channel;
        g.xa_coding = coding;
        g.xa_active = 1;
    }
    const bool stereo = coding & 1;
    const int rate = ((coding >> 2) & 3) == 1 ? 18900 : 37800;
    int frames = 0;
    for (int gi = 0; gi < kGroups; ++gi) {
        // Groups start 24 bytes into the raw sector, so raw must hold at least 24 + 18 * 128 =
        // 2328 bytes.
        const u8* group = raw + 24 + gi * kGroupBytes;
        if (stereo) {
            for (int pair = 0; pair < 4; ++pair) {
                decode_unit(group, pair * 2, g.xa_hist_l, &s_decoded[frames * 2], 2);
                decode_unit(group, pair * 2 + 1, g.xa_hist_r, &s_decoded[frames * 2 + 1], 2);
                frames += kWords;
            }
        } else {
            for (int unit = 0; unit < 8; ++unit) {
                i16 mono[kWords];
                decode_unit(group, unit, g.xa_hist_l, mono, 1);
                for (int w = 0; w < kWords; ++w) {
                    s_decoded[(frames + w) * 2] = mono[w];
                    s_decoded[(frames + w) * 2 + 1] = mono[w];
                }
                frames += kWords;
            }
        }
    }
    // Mono decoding advances only the left history; the copy keeps the right one equal.
    if (!stereo) {
        g.xa_hist_r[0] = g.xa_hist_l[0];
        g.xa_hist_r[1] = g.xa_hist_l[1];
    }

    int out = 0;
    // The source position is i + p / 44100 frames. At 37800 the second output lies at p = 37800,
    // and the third at i = 1, p = 31500. A stereo sector of 2016 frames gives exactly 2352.
    int i = 0, p = 0;
    while (i < frames && out < kXaOutFrames) {
        const int j = i + 1 < frames ? i + 1 : frames - 1;
        for (int c = 0; c < 2; ++c) {
            const i32 a = s_decoded[i * 2 + c], b = s_decoded[j * 2 + c];
            // The 64-bit product is needed: a full-scale step times p can exceed 32 bits.
            s_out[out * 2 + c] = (i16)(a + (i64)(b - a) * p / kOutRate);
        }
        ++out;
        p += rate;
        if (p >= kOutRate) {
            i += p / kOutRate;
            p %= kOutRate;
        }
    }
    apply_volume(s_out, out);
    spu_cd_audio_push(s_out, out);
    trace('A', ((u32)file << 24) | ((u32)channel << 16) | ((u32)coding << 8) | ((u32)(out / 32) & 0xFF));
    // Silence is checked both before resampling and after volume, with bit 28 marking the second,
    // so zeros caused by the volume show up only there.
    report_zero_runs(s_decoded, frames, lba, 0);
    report_zero_runs(s_out, out, lba, 1u << 28);
}

}  // namespace cdrom
