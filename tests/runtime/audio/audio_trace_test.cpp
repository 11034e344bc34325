// Audio telemetry: tap counters, the WAV dump over the ring's wrap, the event
// ring and the SPU event ring, and what the rings keep armed and unarmed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_events.h"

namespace {

namespace fs = std::filesystem;

// Gives a test its own directory and removes it with everything inside when the scope ends, even
// after a failed ASSERT returns early.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "psx_audio_XXXXXX").string();
        // mkdtemp fills in the X characters inside t itself, so p points into t. On failure it
        // returns null and path stays empty.
        if (char* p = mkdtemp(t.data())) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters in a destructor.
        fs::remove_all(path, ec);
    }
};

// A file that can't be opened gives an empty vector, so callers assert the size before indexing.
std::vector<u8> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// Assembles the value byte by byte, so the result doesn't depend on the host's byte order. The
// caller must make sure that o + 3 is inside b.
u32 le32(const std::vector<u8>& b, size_t o) {
    return (u32)b[o] | ((u32)b[o + 1] << 8) | ((u32)b[o + 2] << 16) | ((u32)b[o + 3] << 24);
}

TEST(AudioTrace, TapCountersAndStatistics) {
    audio_trace_init();
    ASSERT_EQ(audio_trace_arm(1), 1);
    // Four stereo frames: silence, a quiet one (100, -50), the most negative sample, and 257 on
    // the left. Three are nonzero but only the last two count as audible. The peak of 32768
    // doesn't fit in an i16, so the magnitude needs a wider type.
    const i16 frames[] = {0, 0, 100, -50, -32768, 0, 257, 3};
    audio_trace_pcm(AUDIO_TAP_CD_IN, frames, 4);
    // Neither a count of zero nor the tap number 7 may add to the four frames already counted for
    // tap 1.
    audio_trace_pcm(AUDIO_TAP_CD_IN, frames, 0);
    audio_trace_pcm(7, frames, 4);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.tap_frames[1], 4u);
    EXPECT_EQ(s.tap_nonzero[1], 3u);
    EXPECT_EQ(s.tap_audible[1], 2u);
    EXPECT_EQ(s.tap_peak[1], 32768);
    EXPECT_EQ(s.queue_lowater, 0u) << "no render recorded yet";
    audio_trace_event(AUDIO_EV_RENDER, 512, 40);
    audio_trace_event(AUDIO_EV_RENDER, 512, 25);
    // The last argument here is 1, yet the low-water mark below stays 25: only render events feed
    // the queue marks.
    audio_trace_event(AUDIO_EV_UNDERRUN, 1, 1);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 2u);
    EXPECT_EQ(s.queue_hiwater, 40u);
    EXPECT_EQ(s.queue_lowater, 25u);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.event_total, 3u);
    AudioTraceEvent ev[8];
    // With three events logged and room for two, the newest two come back, older first: the render
    // with 25, then the underrun.
    ASSERT_EQ(audio_trace_events_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].aux, 25);
    EXPECT_EQ(ev[1].type, AUDIO_EV_UNDERRUN);
    EXPECT_EQ(audio_trace_events_get(nullptr, 2), 0u);
    audio_trace_set_tap_rate(2, 48000);
    // A rate of zero is ignored, so 48000 stays. Tap 9 doesn't exist, and reading its rate gives
    // 44100.
    audio_trace_set_tap_rate(2, 0);
    audio_trace_set_tap_rate(9, 22050);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000u);
    EXPECT_EQ(audio_trace_tap_rate(9), 44100u);
    // The rate isn't tied to any object of this test, so 48000 would otherwise be left behind in
    // shared state.
    audio_trace_set_tap_rate(2, 44100);
}

// A dump across the ring's wrap point writes the frames oldest first; a start
// below the oldest kept frame begins there; one at the total fails.
TEST(AudioTrace, WavDumpAcrossTheWrap) {
    audio_trace_init();
    ASSERT_EQ(audio_trace_arm(1), 1);
    // One thousand frames more than the ring holds, so frames 0 to 999 are overwritten and 1000 is
    // the oldest left.
    const u32 total = AUDIO_TAP_FRAMES + 1000;
    std::vector<i16> chunk(65536 * 2);
    for (u32 done = 0; done < total;) {
        const u32 n = std::min<u32>(65536, total - done);
        for (u32 i = 0; i < n; ++i) {
            // Each frame carries its own number, low 16 bits on the left and the rest on the
            // right, so a misplaced frame shows even beyond 65536.
            chunk[(size_t)i * 2] = (i16)(done + i);
            chunk[(size_t)i * 2 + 1] = (i16)((done + i) >> 16);
        }
        audio_trace_pcm(AUDIO_TAP_SPU_OUT, chunk.data(), (i32)n);
        done += n;
    }
    TempDir dir;
    const fs::path wav = dir.path / "tap0.wav";
    // A limit of 0 means up to the newest frame. The wrap, at frame AUDIO_TAP_FRAMES, falls 1000
    // frames into this dump.
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), total - 2000, 0), 2000);
    auto b = read_all(wav);
    ASSERT_EQ(b.size(), 44u + 2000 * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 8000 bytes of samples plus 36 of
    // header.
    EXPECT_EQ(le32(b, 4), 2000u * 4 + 36);
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 40), 2000u * 4);
    // Steps of 333 check frames on both sides of the wrap, such as 999 and 1332.
    for (u32 i = 0; i < 2000; i += 333) {
        const u32 n = total - 2000 + i;
        EXPECT_EQ((i16)(b[44 + i * 4] | (b[45 + i * 4] << 8)), (i16)n) << i;
        EXPECT_EQ((i16)(b[46 + i * 4] | (b[47 + i * 4] << 8)), (i16)(n >> 16)) << i;
    }
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), 5, 10), 10);
    b = read_all(wav);
    EXPECT_EQ((i16)(b[44] | (b[45] << 8)), (i16)1000) << "oldest kept frame";
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), total, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(4, wav.c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, "", -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(3, wav.c_str(), -1, 0), -1) << "a tap with no frames";
    EXPECT_EQ(audio_trace_dump_wav(0, (dir.path / "no" / "x.wav").c_str(), -1, 0), -1);
}

TEST(SpuEvents, RingKeepsTheNewestOldestFirst) {
    ASSERT_EQ(spu_event_arm(1), 1);
    spu_event_reset();
    const u32 n = 1100000;
    // The loop index goes in as the address, so an entry read back tells which call recorded it.
    for (u32 i = 0; i < n; ++i) spu_event_record(SPU_EV_KEYON, (u8)(i & 0x17), 0x1000, i, 0, 0);
    EXPECT_EQ(spu_event_total(), (u64)n);
    std::vector<SpuEvent> out(n);
    ASSERT_EQ(spu_event_get(out.data(), n), SPU_EVENT_ENTRIES);
    EXPECT_EQ(out[0].address, n - SPU_EVENT_ENTRIES);
    // Sequence numbers restart at 0 on reset and keep counting when old entries are overwritten.
    EXPECT_EQ(out[0].seq, (u64)(n - SPU_EVENT_ENTRIES));
    EXPECT_EQ(out[SPU_EVENT_ENTRIES - 1].address, n - 1);
    ASSERT_EQ(spu_event_get(out.data(), 3), 3u);
    EXPECT_EQ(out[2].address, n - 1);
    EXPECT_EQ(spu_event_get(nullptr, 3), 0u);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(out.data(), 3), 0u);
}

// Unarmed, the rings keep nothing while the counters and statistics go on;
// armed later, they keep what follows, and a dump starts where they were
// armed. Disarming drops what was kept.
TEST(AudioTrace, RingsKeepOnlyWhatCameWhileArmed) {
    // The trace state is shared by the whole process and the tests above leave it armed.
    audio_trace_arm(0);
    audio_trace_init();
    const i16 loud[] = {1000, -1000, 2000, -2000};
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, loud, 2);
    audio_trace_event(AUDIO_EV_RENDER, 2, 30);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.tap_frames[0], 2u);
    EXPECT_EQ(s.tap_audible[0], 2u);
    EXPECT_EQ(s.pump_calls, 1u);
    EXPECT_EQ(s.queue_hiwater, 30u);
    EXPECT_EQ(s.event_total, 0u) << "no event logged";
    AudioTraceEvent ev[4];
    EXPECT_EQ(audio_trace_events_get(ev, 4), 0u);
    TempDir dir;
    const fs::path wav = dir.path / "tap0.wav";
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), -1, 0), -1) << "nothing kept";

    ASSERT_EQ(audio_trace_arm(1), 1);
    const i16 later[] = {7, 8, 9, 10, 11, 12};
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, later, 3);
    audio_trace_event(AUDIO_EV_UNDERRUN, 1, 1);
    EXPECT_EQ(audio_trace_tap_total(0), 5u);
    ASSERT_EQ(audio_trace_events_get(ev, 4), 1u);
    EXPECT_EQ(ev[0].type, AUDIO_EV_UNDERRUN);
    // An event is stamped with tap 0's running frame count: 2 unarmed frames plus 3 armed ones.
    EXPECT_EQ(ev[0].tap0_frames, 5u);
    // Frame 0 was never kept, so the dump moves up to frame 2 and writes frames 2 to 4.
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), 0, 0), 3) << "from the arming on";
    const std::vector<u8> b = read_all(wav);
    ASSERT_EQ(b.size(), 44u + 3 * 4);
    EXPECT_EQ(b[44], 7);
    // Byte 54 is the low byte of the sixth sample, 44 + 5 * 2, the last one pushed.
    EXPECT_EQ(b[54], 12);

    audio_trace_arm(0);
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, later, 3);
    // The running total survives disarming and still grows, 5 + 3, while the kept frames and
    // events are gone.
    EXPECT_EQ(audio_trace_tap_total(0), 8u);
    EXPECT_EQ(audio_trace_dump_wav(0, wav.c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_events_total(), 0u);
}

TEST(SpuEvents, UnarmedRingRecordsNothing) {
    spu_event_arm(0);
    spu_event_record(SPU_EV_KEYON, 1, 0x1000, 0x200, 0, 0);
    EXPECT_EQ(spu_event_total(), 0u);
    SpuEvent e;
    EXPECT_EQ(spu_event_get(&e, 1), 0u);
    ASSERT_EQ(spu_event_arm(1), 1);
    spu_event_record(SPU_EV_KEYOFF, 2, 0x1000, 0x300, 0, 0);
    // Only the key-off comes back; the key-on recorded before arming was not held over.
    ASSERT_EQ(spu_event_get(&e, 1), 1u);
    EXPECT_EQ(e.kind, SPU_EV_KEYOFF);
    EXPECT_EQ(e.address, 0x300u);
}

}  // namespace
