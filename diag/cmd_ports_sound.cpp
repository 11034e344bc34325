// Controller port, memory card and sound commands: the serial port and its
// card counters, the two card images, the SPU's state, voices, RAM and
// event log, and the audio telemetry with its WAV dump.
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "diag/diag_files_cpp.h"
#include "diag/diag_present_hooks.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_diag.h"
#include "runtime/audio/spu_events.h"
#include "runtime/input/memcard.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_diag.h"

namespace psx_diag {
namespace {

// Answers queries about the serial port, the memory cards, the SPU and the audio trace by taking
// copies of their state and printing them as JSON. Fixed-size state is copied into locals, and
// event lists go into a heap buffer sized by the requested count and freed after sending. One
// command clears the SPU event log, and one writes a WAV file through the diag_out begin, commit
// and abort sequence. The sound commands report failures with send_err, while the card dump uses
// send_error, so clients see different keys.
constexpr u32 kMask24 = 0xFFFFFF;
constexpr u32 kMask20 = 0xFFFFF;
constexpr u32 kMask12 = 0xFFF;
// 524288 bytes, so the highest address is 0x7FFFF and five hexadecimal digits are enough wherever
// an SPU address is printed.
constexpr u32 kSpuRamBytes = 512u * 1024u;
constexpr int kSpuRamDefault = 16;
constexpr int kSpuRamMax = 4096;
constexpr int kSpuEventsDefault = 256;
constexpr int kSpuEventsMax = 4096;
constexpr int kAudioEventsDefault = 256;
constexpr int kAudioEventsMax = 8192;
// Matches the 24-bit masks above, which carry one bit for each voice.
constexpr int kSpuVoices = 24;
constexpr int kWavTaps = 4;
// 128 KiB, the size of one card image; offsets and lengths in cmd_card_buffer_dump are held to it.
constexpr u32 kCardBytes = 131072;
constexpr size_t kPathEscapedMax = 1023;

// A failure of the sound commands, which use the key "err".
void send_err(int id, const char* message) {
    // The message is placed between the quotes unescaped, so it must contain no quote, backslash
    // or control character. That also holds for the texts from diag_out_begin and diag_out_commit
    // that cmd_audio_wav passes on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, message);
}

// The position in the table is the event number, so the order must follow the numbering of the SPU
// events: 1 gives KEYON and 5 gives IRQ, while 0 and anything from 6 up give "?".
const char* spu_event_kind(u8 kind) {
    static const char* const kNames[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Works like spu_event_kind, for the audio trace's own numbering: 10 is the last known kind,
// SINK_DROP, and 11 or more gives "?". A new kind must be appended at its own number or the later
// names shift.
const char* audio_event_kind(u32 kind) {
    static const char* const kNames[] = {"?",    "REG",    "RENDER",  "SKIP",    "UNDERRUN",  "MUTE",
                                         "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Writes one card's state as an object under `key`. The locals start as an absent, unmodified card
// with no path, which is what is shown for anything memcard_debug_info does not fill in.
void card_slot(psx::JsonWriter& w, const char* key, u32 slot) {
    const char* path = nullptr;
    u8 magic[2] = {0, 0};
    i32 present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char shown[3];
    for (int i = 0; i < 2; ++i) shown[i] = magic[i] >= 0x20 && magic[i] <= 0x7E ? (char)magic[i] : '?';
    shown[2] = '\0';
    char hex[5];
    std::snprintf(hex, sizeof hex, "%02X%02X", magic[0], magic[1]);
    w.key(key).begin_object();
    w.key("present");
    json_bool(w, present != 0);
    w.key("dirty");
    json_bool(w, dirty != 0);
    w.key("path").string(path ? path : "", psx::JsonStringRule{psx::JsonStringRule::kEscape, kPathEscapedMax});
    w.key("magic").string(shown).key("magic_hex").string(hex);
    w.end_object();
}

// `n` indexes the parallel per-tap arrays and also selects the rate, whereas the name is only a
// label from the caller; the two must be kept matching by hand.
void tap(psx::JsonWriter& w, const AudioTraceStats& s, int n, const char* name) {
    w.begin_object().key("name").string(name).key("frames").uint(s.tap_frames[n]);
    w.key("nonzero").uint(s.tap_nonzero[n]).key("audible").uint(s.tap_audible[n]).key("peak").sint(s.tap_peak[n]);
    w.key("rate").uint(audio_trace_tap_rate(n)).end_object();
}

// The hexadecimal of a value without padding, as "0x..." text.
void hex_unpadded(psx::JsonWriter& w, const char* key, u32 v) { w.key(key).hex(v, 1); }

}  // namespace

void cmd_sio_state(int id, const char*) {
    Reply r(id);
    psx::JsonWriter& w = r.w();
    // The second argument of hex is the digit count to pad to: four for the 16-bit registers, two
    // for the received byte.
    w.key("sio_stat").hex(sio_peek_stat(), 4).key("sio_ctrl").hex(sio_peek_ctrl(), 4);
    w.key("sio_rx").hex(sio_peek_rx_data(), 2).key("pad_buttons").hex(sio_get_pad_buttons(), 4);
    w.key("mc_probes").sint((i32)sio_get_mc_probe_count()).key("mc_acks").sint((i32)sio_get_mc_ack_count());
    w.key("mc_cmds").sint((i32)sio_get_mc_cmd_count()).key("mc_reads").sint((i32)sio_get_mc_read_count());
    w.key("mc_read_done").sint((i32)sio_get_mc_read_done()).key("mc_last_caller").hex(sio_get_mc_last_caller());
    w.key("mc_aborts").sint((i32)sio_get_mc_abort_count()).key("mc_abort_state").sint((i32)sio_get_mc_abort_state());
    w.key("mc_abort_ctrl").hex(sio_get_mc_abort_ctrl(), 4).key("mc_max_state").sint((i32)sio_get_mc_max_state());
    w.key("tx_writes").sint((i32)sio_get_tx_writes()).key("tx_gated").sint((i32)sio_get_tx_gated());
    w.key("last_ctrl_on_tx").hex(sio_get_last_ctrl_on_tx(), 4);
    r.send();
}

void cmd_mc_status(int id, const char*) {
    Reply r(id);
    card_slot(r.w(), "slot0", 0);
    card_slot(r.w(), "slot1", 1);
    r.send();
}

// Merges two snapshots: SpuDebugInfo supplies the mixer levels and frame counters, SpuGlobalState
// the register-like fields. Both are taken before the reply is opened, which keeps them close
// together in time.
void cmd_spu_status(int id, const char*) {
    SpuDebugInfo d;
    spu_debug_info(&d);
    SpuGlobalState g;
    spu_get_global_state(&g);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    // The mask is needed because the width only pads: 0xFF000001 & 0xFFFFFF leaves 1, shown with
    // six digits.
    w.key("ctrl").hex(d.ctrl, 4).key("active_mask").hex(d.active_mask & kMask24, 6);
    w.key("main_l").sint(d.main_l).key("main_r").sint(d.main_r).key("cd_l").sint(d.cd_l).key("cd_r").sint(d.cd_r);
    w.key("key_on_count").uint(d.key_on_count).key("render_frames").uint(d.render_frames);
    w.key("nonzero_frames").uint(d.nonzero_frames).key("last_peak").sint(d.last_peak).key("peak").sint(d.peak);
    w.key("cd_frames").uint(d.cd_frames).key("cd_push_frames").uint(d.cd_push_frames);
    w.key("cd_overflow_frames").uint(d.cd_overflow_frames).key("cd_underflow_frames").uint(d.cd_underflow_frames);
    w.key("pmon").hex(g.pmon & kMask24, 6).key("non").hex(g.non & kMask24, 6).key("eon").hex(g.eon & kMask24, 6);
    w.key("endx").hex(g.endx & kMask24, 6).key("irq_flag").uint(g.irq_flag).key("irq_addr").hex(g.irq_addr & kMask20, 5);
    w.key("reverb_on").uint(g.reverb_on).key("reverb_mbase").hex(g.reverb_mbase & kMask20, 5);
    w.key("reverb_cur").hex(g.reverb_cur & kMask20, 5).key("capture_pos").hex(g.capture_pos & kMask12, 3);
    w.key("noise_lfsr").hex(g.noise_lfsr, 4).key("sweep_l_mask").hex(g.sweep_l_mask & kMask24, 6);
    w.key("sweep_r_mask").hex(g.sweep_r_mask & kMask24, 6).key("sweep_main").uint(g.sweep_main);
    r.send();
}

void cmd_spu_voices(int id, const char*) {
    SpuGlobalState g;
    spu_get_global_state(&g);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    // main_l and main_r are the volume fields of the global state in hexadecimal here, whereas
    // cmd_spu_status prints signed values from SpuDebugInfo under the same keys.
    w.key("ctrl").hex(g.ctrl, 4).key("main_l").hex(g.main_vol_l, 4).key("main_r").hex(g.main_vol_r, 4);
    w.key("kon").hex(g.kon & kMask24, 6).key("koff").hex(g.koff & kMask24, 6).key("pmon").hex(g.pmon & kMask24, 6);
    w.key("non").hex(g.non & kMask24, 6).key("eon").hex(g.eon & kMask24, 6).key("endx").hex(g.endx & kMask24, 6);
    w.key("active_mask").hex(g.active_mask & kMask24, 6).key("voices").begin_array();
    for (int v = 0; v < kSpuVoices; ++v) {
        SpuVoiceState s;
        spu_get_voice_state((u32)v, &s);
        w.begin_object().key("v").sint(v).key("active").sint(s.active).key("vol_l").hex(s.vol_l, 4);
        // Start and loop addresses are held in units of 8 bytes, so they are scaled to byte
        // addresses: 0x1000 becomes 0x8000, and the largest 16-bit value, 0xFFFF, becomes 0x7FFF8.
        // The cur_addr and repeat_addr fields are printed as they are, without scaling.
        w.key("vol_r").hex(s.vol_r, 4).key("pitch").hex(s.pitch, 4).key("start").hex((u32)s.start * 8u, 5);
        w.key("loop").hex((u32)s.loop * 8u, 5).key("adsr_lo").hex(s.adsr_lo, 4).key("adsr_hi").hex(s.adsr_hi, 4);
        w.key("cur_addr").hex(s.cur_addr, 5).key("repeat_addr").hex(s.repeat_addr, 5).key("flags").hex(s.flags, 2);
        w.key("sample_idx").sint(s.sample_idx).key("phase").hex(s.phase, 4).key("env").hex(s.env, 4);
        w.key("env_phase").sint(s.env_phase).key("vol_cur_l").sint(s.vol_cur_l).key("vol_cur_r").sint(s.vol_cur_r);
        w.end_object();
    }
    w.end_array();
    r.send();
}

void cmd_spu_ram(int id, const char* line) {
    // A negative address turns into a very large unsigned one and then fails the range test below.
    const u32 addr = (u32)json_get_int(line, "addr", 0);
    const int len = arg_count(line, "len", kSpuRamDefault, kSpuRamMax);
    // Sized by the same constant that is given to arg_count as the limit; the two must change
    // together.
    u8 bytes[kSpuRamMax];
    // An address past the end of SPU RAM is not an error: the reply succeeds with len 0 and an
    // empty string. Otherwise "len" is the number of bytes spu_ram_peek delivered, not the number
    // asked for.
    const u32 got = addr < kSpuRamBytes ? spu_ram_peek(addr, bytes, (u32)len) : 0;
    Reply r(id);
    r.w().key("addr").hex(addr, 5).key("len").uint(got).key("hex").begin_string();
    for (u32 i = 0; i < got; ++i) r.w().part_hex(bytes[i], 2);
    r.w().end_string();
    r.send();
}

void cmd_spu_events(int id, const char* line) {
    const int count = arg_count(line, "count", kSpuEventsDefault, kSpuEventsMax);
    // The heap is used because up to 4096 events may be requested. The buffer has to be freed on
    // every path after this point, which is why nothing returns early once it exists.
    SpuEvent* events = static_cast<SpuEvent*>(std::malloc(sizeof(SpuEvent) * (size_t)count));
    if (!events) return send_err(id, "alloc");
    const u32 n = spu_event_get(events, (u32)count);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    // "total" comes from the log's own counter and "count" is how many events this reply lists, so
    // the two may differ.
    w.key("total").uint(spu_event_total()).key("count").uint(n).key("events").begin_array();
    for (u32 i = 0; i < n; ++i) {
        const SpuEvent& e = events[i];
        w.begin_object().key("seq").uint(e.seq).key("frame").uint(e.frame).key("kind").string(spu_event_kind(e.kind));
        w.key("v").sint(e.voice).key("pitch").hex(e.pitch, 4).key("addr").hex(e.address, 5);
        // Two 16-bit registers share one word, low half first: 0x1234ABCD is shown as adsr_lo
        // 0xABCD and adsr_hi 0x1234. The volume word is split the same way into left and right.
        w.key("adsr_lo").hex(e.adsr & 0xFFFF, 4).key("adsr_hi").hex(e.adsr >> 16, 4);
        w.key("vol_l").hex(e.volume & 0xFFFF, 4).key("vol_r").hex(e.volume >> 16, 4).end_object();
    }
    w.end_array();
    r.send();
    std::free(events);
}

void cmd_spu_events_reset(int id, const char*) {
    spu_event_reset();
    Reply r(id);
    r.send(true);
}

void cmd_audio_stats(int id, const char*) {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    double fill = 0, target = 0, correction = 0;
    u64 underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    // Zeros when the output does not run (or no presenter is attached).
    const int active = g_psx_diag_present_hooks->audio_out_stats(&fill, &target, &underruns, &overflows, &correction,
                                                                 &legacy, &host_rate);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("taps").begin_array();
    // The numbers are the tap indices that cmd_audio_wav accepts in "tap", so a client can go from
    // these figures to a dump of the same stream.
    tap(w, s, 0, "spu_out");
    tap(w, s, 1, "cd_in");
    tap(w, s, 2, "host");
    w.end_array();
    // This "underruns" comes from the audio trace; the one inside "out" comes from the presenter's
    // output and is counted separately.
    w.key("pump_calls").uint(s.pump_calls).key("pump_skips").uint(s.pump_skips).key("underruns").uint(s.underruns);
    w.key("queue_hiwater").uint(s.queue_hiwater).key("queue_lowater").uint(s.queue_lowater);
    w.key("mutes").uint(s.mute_events).key("unmutes").uint(s.unmute_events).key("events_total").uint(s.event_total);
    // With no running output `legacy` stays 0 and the mode reads "bridge-pull", so "mode" means
    // something only when "active" is nonzero.
    w.key("out").begin_object().key("active").sint(active).key("mode").string(legacy ? "legacy-push" : "bridge-pull");
    w.key("host_rate").sint(host_rate).key("fill_ms");
    // json_fixed hands the writer back, which lets the chain continue with the next key.
    json_fixed(w, fill, 1).key("target_ms");
    json_fixed(w, target, 1).key("underruns").uint(underruns).key("overflow_drops").uint(overflows).key("correction");
    json_fixed(w, correction, 5).end_object();
    r.send();
}

void cmd_audio_wav(int id, const char* line) {
    static const char kWavFailed[] = "dump failed (bad tap/path or empty ring)";
    char path[512];
    if (!arg_text(line, "path", path, sizeof path)) return send_err(id, "missing path");
    const int tap_n = json_get_int(line, "tap", 0);
    // A missing "start" becomes -1 after the cast and a missing "count" becomes 0; both are handed
    // to audio_trace_dump_wav as they stand.
    const i64 start = (i64)arg_number_text(line, "start", (u64)-1);
    const u64 count = arg_number_text(line, "count", 0);
    // Checked before diag_out_begin, so a bad tap or an empty path never starts an output file.
    // Taps 0 to 3 pass.
    if (tap_n < 0 || tap_n >= kWavTaps || path[0] == '\0') return send_err(id, kWavFailed);
    DiagOut out;
    if (const char* refused = diag_out_begin(path, &out)) return send_err(id, refused);
    // The samples go to the temporary path; only the commit below puts the file under the
    // requested name. A negative result has to abort the output first, and an empty ring is
    // reported through the same message.
    const i64 frames = audio_trace_dump_wav(tap_n, out.temp_path, start, count);
    if (frames < 0) {
        diag_out_abort(&out);
        return send_err(id, kWavFailed);
    }
    if (const char* err = diag_out_commit(&out, kWavFailed)) return send_err(id, err);
    Reply r(id);
    r.w().key("tap").sint(tap_n).key("frames").sint(frames).key("rate").uint(audio_trace_tap_rate(tap_n));
    r.w().key("tap_total").uint(audio_trace_tap_total(tap_n));
    r.send();
}

void cmd_audio_events(int id, const char* line) {
    const int count = arg_count(line, "count", kAudioEventsDefault, kAudioEventsMax);
    AudioTraceEvent* events = static_cast<AudioTraceEvent*>(std::malloc(sizeof(AudioTraceEvent) * (size_t)count));
    if (!events) return send_err(id, "alloc");
    const u32 n = audio_trace_events_get(events, (u32)count);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(audio_trace_events_total()).key("count").uint(n).key("events").begin_array();
    for (u32 i = 0; i < n; ++i) {
        const AudioTraceEvent& e = events[i];
        w.begin_object().key("seq").uint(e.seq).key("smp").uint(e.tap0_frames).key("frame").uint(e.frame);
        w.key("kind").string(audio_event_kind(e.type));
        // Both operands are cut to 32 bits and printed without padding, so a 5 reads 0x5.
        hex_unpadded(w, "a", (u32)e.value);
        hex_unpadded(w, "b", (u32)e.aux);
        w.end_object();
    }
    w.end_array();
    r.send();
    std::free(events);
}

void cmd_card_buffer_dump(int id, const char* line) {
    const int slot = json_get_int(line, "slot", 0);
    const int offset = json_get_int(line, "offset", 0);
    const int len = json_get_int(line, "len", 256);
    // The cast folds two tests into one: -1 becomes 4294967295 and is refused just as 2 is.
    if ((u32)slot > 1) return send_error(id, "bad slot");
    // An offset equal to the card size passes, which leaves nothing to read; `want` becomes 0 and
    // the answer is "slot empty or read failed".
    if ((u32)offset > kCardBytes) return send_error(id, "bad offset");
    if (len < 1) return send_error(id, "bad len");
    u32 want = (u32)len < kCardBytes ? (u32)len : kCardBytes;
    // Cuts the length at the end of the card: offset 131000 with len 256 leaves 131072 - 131000 =
    // 72 bytes. The subtraction cannot wrap, because larger offsets were refused above.
    if (want > kCardBytes - (u32)offset) want = kCardBytes - (u32)offset;
    // malloc(0) may return null, which would be mistaken for a lack of memory, so at least one
    // byte is requested.
    u8* bytes = static_cast<u8*>(std::malloc(want ? want : 1));
    if (!bytes) return send_error(id, "alloc failed");
    const u32 got = want ? memcard_debug_read_buffer((u32)slot, (u32)offset, want, bytes) : 0;
    if (got == 0) {
        std::free(bytes);
        return send_error(id, "slot empty or read failed");
    }
    Reply r(id);
    r.w().key("slot").sint(slot).key("offset").sint(offset).key("len").sint((i32)got).key("hex").hex_bytes(bytes, got);
    r.send();
    std::free(bytes);
}

}  // namespace psx_diag
