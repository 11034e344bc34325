// XA-ADPCM sectors decoded into the CD audio ring (filter, mute, volume
// matrix) and CD audio track playback with position reports and auto-pause.
#include "cdrom_harness.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/cd_audio.h"

using namespace cd_test;

namespace {

constexpr u8 kSubData = 0x08;
constexpr u8 kSubXaAudio = 0x64;  // audio, real-time, form 2
constexpr u8 kStereo37k = 0x01;
constexpr u8 kMono18k = 0x04;

// A raw Mode 2 sector with the given subheader and the bytes from offset 24.
std::string mode2_sector(u32 lba, u8 file, u8 ch, u8 sub, u8 coding, const std::string& body) {
    std::string s(2352, '\0');
    for (int i = 1; i <= 10; ++i) s[i] = (char)0xFF;
    const u32 n = lba + 150;
    s[12] = (char)bcd(n / 4500);
    s[13] = (char)bcd((n % 4500) / 75);
    s[14] = (char)bcd(n % 75);
    s[15] = 2;
    const u8 subh[4] = {file, ch, sub, coding};
    for (int i = 0; i < 4; ++i) s[16 + i] = s[20 + i] = (char)subh[i];
    s.replace(24, std::min(body.size(), (size_t)2328), body.substr(0, 2328));
    return s;
}

// 18 sound groups, every unit with the given parameter byte, every data byte
// holding the given pair of nibbles.
std::string sound_groups(u8 even_param, u8 odd_param, u8 data_byte, u8 odd_word_byte) {
    std::string g;
    for (int grp = 0; grp < 18; ++grp) {
        std::string h(16, '\0');
        for (int u = 0; u < 8; ++u) h[4 + u] = (char)(u & 1 ? odd_param : even_param);
        for (int i = 0; i < 4; ++i) {
            h[i] = h[4 + i];
            h[12 + i] = h[8 + i];
        }
        g += h;
        for (int w = 0; w < 28; ++w) g += std::string(4, (char)(w & 1 ? odd_word_byte : data_byte));
    }
    return g;
}
std::string sound_groups(u8 even_param, u8 odd_param, u8 data_byte) {
    return sound_groups(even_param, odd_param, data_byte, data_byte);
}

std::vector<std::pair<int, int>> drain_ring() {
    std::vector<std::pair<int, int>> out;
    while (spu_cd_audio_frames_held()) {
        i16 l, r;
        spu_cd_audio_take(&l, &r, 1);
        out.push_back({l, r});
    }
    return out;
}

// XA disc: LBA 16 stereo 37.8 kHz audio of file 1 channel 0, 17 the same on
// channel 1, 18 a data sector, 19 mono 18.9 kHz audio of file 1 channel 0,
// 20 stereo silence and 21 full-scale steps, both of file 1 channel 0.
class CdromXa : public ::testing::Test {
protected:
    static TempDir* dir;
    static std::string cue;
    static std::string data18;
    static void SetUpTestSuite() {
        dir = new TempDir();
        // Left units: filter 0, shift 12, nibble 1 -> 4096 each. Right units:
        // filter 1, shift 0, nibble 7 -> 7, 14, 20, ... through the filter.
        const std::string stereo = sound_groups(0x00, 0x1C, 0x71);
        const std::string mono = sound_groups(0x00, 0x00, 0x22);  // 8192 each
        data18 = pattern(2048, 9);
        std::string bin;
        for (u32 lba = 0; lba < 16; ++lba) bin += mode2_sector(lba, 0, 0, kSubData, 0, "");
        bin += mode2_sector(16, 1, 0, kSubXaAudio, kStereo37k, stereo);
        bin += mode2_sector(17, 1, 1, kSubXaAudio, kStereo37k, stereo);
        bin += mode2_sector(18, 0, 0, kSubData, 0, data18);
        bin += mode2_sector(19, 1, 0, kSubXaAudio, kMono18k, mono);
        bin += mode2_sector(20, 1, 0, kSubXaAudio, kStereo37k, sound_groups(0x00, 0x00, 0x00));  // silence
        // Full-scale steps: 28672 and -32768 alternating on both channels.
        bin += mode2_sector(21, 1, 0, kSubXaAudio, kStereo37k, sound_groups(0x00, 0x00, 0x77, 0x88));
        for (u32 lba = 22; lba < 24; ++lba) bin += mode2_sector(lba, 0, 0, kSubData, 0, "");
        write_file(dir->path / "xa.bin", bin);
        cue = (dir->path / "xa.cue").string();
        write_file(cue, "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        cdrom_init(cue.c_str());
        audio_trace_arm(1);  // the telemetry's events are checked
    }
    void TearDown() override {
        Guest g;
        g.index(2);
        cdrom_write(kData, 0x80);
        g.index(2);
        cdrom_write(kIrq, 0x00);
        g.index(3);
        cdrom_write(kData, 0x00);
        cdrom_write(kCmd, 0x80);
        cdrom_write(kIrq, 0x20);
        cdrom_init("/nonexistent/none.cue");
    }
};
TempDir* CdromXa::dir = nullptr;
std::string CdromXa::cue;
std::string CdromXa::data18;

// With the filter on channel 0: the stereo sector decodes (2,352 frames), the
// channel 1 sector is skipped, the data sector raises the only INT1, the mono
// sector yields 9,408 frames.
TEST_F(CdromXa, SectorsDecodeIntoTheCdAudioRing) {
    Guest g;
    g.command(0x0E, {0x48});
    g.command(0x0D, {1, 0});
    g.setloc(16);
    g.command(0x06);
    ASSERT_NE(g.wait_irq(), ~0ull);
    EXPECT_EQ(g.flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 18) << "only the data sector interrupts";
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_EQ(spu_cd_audio_push_frames(), 2352u);
    g.response();
    g.ack();
    g.request(true);
    std::string got;
    for (int i = 0; i < 2048; ++i) got.push_back((char)cdrom_read(kData));
    EXPECT_TRUE(got == data18);

    const auto stereo = drain_ring();
    ASSERT_EQ(stereo.size(), 2352u);
    EXPECT_EQ(stereo[0], std::make_pair(4096, 7));
    EXPECT_EQ(stereo[1], std::make_pair(4096, 13));  // 7 + (14 - 7) x 37800 / 44100
    EXPECT_EQ(stereo[2], std::make_pair(4096, 18));  // 14 + (20 - 14) x 31500 / 44100
    for (const auto& f : stereo) ASSERT_EQ(f.first, 4096);

    g.run(451584);
    const auto mono = drain_ring();
    ASSERT_EQ(mono.size(), 9408u);
    for (const auto& f : mono) ASSERT_EQ(f, std::make_pair(8192, 8192));
    EXPECT_EQ(g.flag(), 0);

    // The silent sector is reported to the audio telemetry as one zero run
    // of its decoded frames and one of its resampled frames.
    g.run(451584);
    EXPECT_EQ(drain_ring().size(), 2352u);
    AudioTraceEvent ev[2];
    ASSERT_EQ(audio_trace_events_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].type, AUDIO_EV_XA_ZERO);
    EXPECT_EQ(ev[0].value, 20);
    EXPECT_EQ(ev[0].aux, 2016);
    EXPECT_EQ(ev[1].type, AUDIO_EV_XA_ZERO);
    EXPECT_EQ(ev[1].aux, 2352 | (1 << 28));

    // Interpolating between full-scale samples needs more than 32 bits.
    g.run(451584);
    const auto loud = drain_ring();
    ASSERT_EQ(loud.size(), 2352u);
    EXPECT_EQ(loud[0], std::make_pair(28672, 28672));
    EXPECT_EQ(loud[1], std::make_pair(-23990, -23990));  // 28672 - 61440 x 37800 / 44100
}

// The guest's volume matrix applies once the apply bit copies it.
TEST_F(CdromXa, VolumeMatrixMixesDecodedAudio) {
    Guest g;
    g.index(2);
    cdrom_write(kData, 0x40);  // left to left: half
    cdrom_write(kIrq, 0x40);   // left to right: half
    g.index(3);
    cdrom_write(kData, 0x00);  // right to left: none
    cdrom_write(kCmd, 0x00);   // right to right: none
    g.command(0x0E, {0x48});
    g.command(0x0D, {1, 0});
    g.setloc(16);
    g.command(0x06);
    g.run(903168);
    auto frames = drain_ring();
    ASSERT_EQ(frames.size(), 2352u);
    EXPECT_EQ(frames[0], std::make_pair(4096, 7)) << "not applied yet";
    g.index(3);
    cdrom_write(kIrq, 0x20);
    g.setloc(16);
    g.command(0x06);
    g.run(903168);
    frames = drain_ring();
    ASSERT_EQ(frames.size(), 2352u);
    EXPECT_EQ(frames[0], std::make_pair(2048, 2048));
}

// Muted with XA playback on and no filter: audio sectors reach the guest as data.
TEST_F(CdromXa, MutedAudioSectorsAreDeliveredAsData) {
    Guest g;
    g.command(0x0B);
    g.start_read(0x40, 16);
    ASSERT_NE(g.wait_irq(), ~0ull);
    g.ack();
    EXPECT_EQ(cdrom_get_delivered_lba(), 16);
    EXPECT_EQ(spu_cd_audio_frames_held(), 0u);
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
    EXPECT_EQ(g.command(0x10)[6], kSubXaAudio) << "GetlocL shows the audio submode";
}

class CdromCdda : public CdromDiscTest {
protected:
    struct Event { u8 code; std::vector<u8> resp; };
    // Runs until INT4 (or the limit), acknowledging everything on the way.
    static std::vector<Event> play_until_end(Guest& g, u64 limit) {
        std::vector<Event> ev;
        const u64 t0 = psx_cycle_count;
        while (psx_cycle_count - t0 < limit) {
            g.run(20000);
            if (u8 f = g.flag()) {
                ev.push_back({f, g.response()});
                g.ack();
                if (f == 4) break;
            }
        }
        return ev;
    }
};

// One second of track 2 with reports and auto-pause: eight reports, absolute
// positions at sectors 0, 20, 40, 60 of the second and relative ones at 10,
// 30, 50, 70; then INT4 with the playing bit cleared.
TEST_F(CdromCdda, TrackPlaysWithPositionReportsAndAutoPause) {
    Guest g;
    g.command(0x0E, {0x06});
    EXPECT_EQ(g.command(0x03, {0x02}), std::vector<u8>({0x82}));
    const auto ev = play_until_end(g, 80ull * 451584);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().code, 4);
    EXPECT_EQ(ev.back().resp, std::vector<u8>({0x02}));
    int absolute = 0, relative = 0;
    for (size_t i = 0; i + 1 < ev.size(); ++i) {
        const auto& r = ev[i].resp;
        SCOPED_TRACE(i);
        ASSERT_EQ(ev[i].code, 1);
        ASSERT_EQ(r.size(), 8u);
        EXPECT_EQ(r[0], 0x82);
        EXPECT_EQ(r[1], 0x02);
        EXPECT_EQ(r[2], 0x01);
        EXPECT_EQ(r[6] | (r[7] << 8), 1000) << "peak of the left channel";
        if (r[4] & 0x80) {
            ++relative;
            auto dec = [](u8 b) { return (u32)(b >> 4) * 10 + (b & 15); };
            const u32 k = dec(r[3]) * 4500 + dec(r[4] & 0x7F) * 75 + dec(r[5]);
            EXPECT_EQ(((disc->track2 + 150 + k) % 75 / 10) & 1, 1u) << "distance reported at an odd tens digit";
        } else {
            ++absolute;
            EXPECT_EQ((r[5] >> 4) & 1, 0);
        }
    }
    EXPECT_EQ(absolute, 4);
    EXPECT_EQ(relative, 4);
    EXPECT_EQ(spu_cd_audio_push_frames(), 75u * 588u);
    const auto frames = drain_ring();
    ASSERT_EQ(frames.size(), 75u * 588u);
    for (const auto& f : frames) ASSERT_EQ(f, std::make_pair(1000, -500));
    EXPECT_EQ(g.command(0x01), std::vector<u8>({0x02}));
}

// Without auto-pause play runs on through track 3's pregap and track 3 and
// stops with INT4 at the end of the image.
TEST_F(CdromCdda, PlayContinuesAcrossTracksUntilTheImageEnds) {
    Guest g;
    g.command(0x03, {0x02});
    g.run(451584 * 3);
    const u32 abs = disc->track2 + 3 + 150;
    EXPECT_EQ(g.command(0x11), std::vector<u8>({0x02, 0x01, 0x00, 0x00, 0x03, bcd(abs / 4500),
                                                bcd((abs % 4500) / 75), bcd(abs % 75)}))
        << "GetlocP: track 2, three sectors in";
    const auto ev = play_until_end(g, 300ull * 451584);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, 4);
    EXPECT_EQ(spu_cd_audio_push_frames(), (u64)(disc->sectors - disc->track2) * 588);
    const auto frames = drain_ring();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), std::make_pair(-300, 200));
    EXPECT_EQ(frames[75 * 588], std::make_pair(0, 0)) << "the pregap is silence";
}

}  // namespace
