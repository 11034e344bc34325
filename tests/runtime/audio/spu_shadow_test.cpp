// The high-quality shadow mix: its switch, its taps, and the verifier that
// lets it replace the canonical mix only while the two agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/audio/cd_audio.h"
#include "runtime/audio/spu_shadow.h"
#include "spu_test_support.h"

using namespace spu_test;

namespace {

constexpr int kWindow = 65536;  // frames per verifier window

// Sets the switch and the setting for one test, and puts both back.
class ShadowSwitch {
public:
    ShadowSwitch(const char* env, int setting) {
        if (env) setenv("PSX_AUDIO_SHADOW", env, 1);
        else unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(setting);
    }
    ~ShadowSwitch() {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
    }
};

TEST(SpuShadow, EnvironmentSwitchOverridesTheSetting) {
    struct Case { const char* env; int setting; int want; };
    const Case cases[] = {
        {nullptr, 0, 0}, {nullptr, 1, 1}, {"yes", 0, 1}, {"True", 0, 1}, {"1", 0, 1},
        {"on", 0, 1},    {"no", 1, 0},    {"0", 1, 0},   {"", 1, 0},     {"off", 0, 0},
        {"Off", 1, 0},   {"false", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.env ? c.env : "(unset)") << " setting " << c.setting);
        ShadowSwitch s(c.env, c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.want);
    }
}

// A steady level on voice 0: one flat block looping on itself.
void play_tone(u16 vol = 0x3FFF) {
    put_flat_block(0x1000, 0x00, 0x07, 3);
    play(0, 0x1000, 0x0C00, vol);
    hold_full_level(0);
}

TEST(SpuShadow, OffMeansNoTapsAndCanonicalOutputAndInactiveMeansCanonicalToo) {
    {
        ShadowSwitch s("0", 1);
        reset();
        play_tone();
        render(4000);
        EXPECT_EQ(spu_shadow_tap_count(), 0);
    }
    // On, but the verifier has not passed a window yet: taps are written and
    // the output stays canonical.
    std::vector<i16> canon, shadowed;
    {
        ShadowSwitch s(nullptr, 0);
        reset();
        play_tone();
        canon = render(4000);
    }
    {
        ShadowSwitch s(nullptr, 1);
        reset();
        play_tone();
        shadowed = render(4000);
        EXPECT_EQ(spu_shadow_tap_count(), 2048);
        const SpuShadowTap* t = spu_shadow_tap_buffer();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t[100].voice[0].tapped, 1);
        EXPECT_EQ(t[100].voice[1].tapped, 0);
        EXPECT_EQ(t[100].voice[0].env, 0x7FFF);
        EXPECT_EQ(t[100].main_l, 0x3FFF);
        EXPECT_EQ(t[100].enabled, 1);
    }
    EXPECT_TRUE(canon == shadowed);
}

// Feeds n frames of the given signals to a verifier; returns the last verdict.
template <typename Fn>
int feed(ShadowVerifier& v, int n, Fn signal) {
    int verdict = 0;
    for (int i = 0; i < n; ++i) {
        float c, s;
        signal(i, c, s);
        const int r = shadow_verifier_judge(&v, c, c, s, s);
        if (r) verdict = r;
    }
    return verdict;
}

// A level that swells and fades, so that the envelope has a shape.
float swell(int i) { return 0.3f + 0.2f * std::sin((float)i * 2.0f * 3.14159265f / 20000.0f); }

TEST(SpuShadow, VerifierPassesDegradesAndRecovers) {
    static ShadowVerifier v;
    shadow_verifier_init(&v);
    EXPECT_EQ(v.gain, 1.0f);
    EXPECT_EQ(v.required_passes, 1u);
    auto match = [](int i, float& c, float& s) { c = s = swell(i); };
    auto silent_shadow = [](int i, float& c, float& s) { c = swell(i); s = 0.0f; };

    EXPECT_EQ(feed(v, kWindow - 1, match), 0) << "no verdict before the window is full";
    EXPECT_EQ(feed(v, 1, match), 1);
    EXPECT_EQ(v.active, 1) << "one passing window is enough at first";
    EXPECT_GT(v.last_correlation, 0.99f);
    EXPECT_NEAR(v.last_level_ratio, 1.0f, 1e-4f);

    EXPECT_EQ(feed(v, kWindow * 2, silent_shadow), 2);
    EXPECT_EQ(v.active, 1) << "two failing windows are tolerated";
    EXPECT_EQ(feed(v, kWindow, silent_shadow), 2);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.degrade_count, 1u);
    EXPECT_EQ(v.required_passes, 2u);
    EXPECT_NE(std::string(v.reason).find("level ratio 0.00"), std::string::npos) << v.reason;

    EXPECT_EQ(feed(v, kWindow, match), 1);
    EXPECT_EQ(v.active, 0) << "now two passes are needed";
    EXPECT_EQ(feed(v, kWindow, match), 1);
    EXPECT_EQ(v.active, 1);
}

TEST(SpuShadow, QuietWindowsChangeNothing) {
    static ShadowVerifier v;
    shadow_verifier_init(&v);
    auto quiet = [](int i, float& c, float& s) { c = 0.001f; s = (i & 1) ? 0.5f : -0.5f; };
    EXPECT_EQ(feed(v, kWindow * 3, quiet), 0);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.pass_count, 0u);
    EXPECT_EQ(v.degrade_count, 0u);
    EXPECT_EQ(v.calib_count, 0u);
}

TEST(SpuShadow, SteadyLevelOffsetCalibratesTheGainOnce) {
    static ShadowVerifier v;
    shadow_verifier_init(&v);
    auto doubled = [](int i, float& c, float& s) { c = swell(i); s = 2.0f * swell(i); };
    EXPECT_EQ(feed(v, kWindow * 2, doubled), 0) << "calibration windows give no verdict";
    EXPECT_EQ(v.calibrated, 0);
    feed(v, kWindow, doubled);
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 0.5f, 1e-3f);
    EXPECT_EQ(v.active, 0);
}

// Through the mixer: a steady tone makes the shadow mix take over after its
// first window; a render longer than 2048 frames is replaced only in its
// first 2048; CD audio, which the shadow mix does not know, makes it give
// up with one console message.
TEST(SpuShadow, TakesOverOnlyTheFirst2048FramesAndDegradesWithOneMessage) {
    ShadowSwitch sw(nullptr, 1);
    reset();
    play_tone(0x2000);
    w(kCtrl, kEnable | 1);  // CD audio on
    w(kCdVolL, 0x7FFF);
    w(kCdVolR, 0x7FFF);
    // The first window holds the envelope's rise, over before the points the
    // correlation looks at: no verdict can pass it. The second, flat, passes.
    for (int i = 0; i < 140; ++i) render(1024);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.active, 1) << info.last_correlation << " " << info.last_level_ratio;
    EXPECT_EQ(info.enabled, 1);

    // The same 3000 frames from the same state, canonical.
    std::vector<u8> block(SPU_SNAPSHOT_BYTES);
    spu_snapshot_write(block.data());
    std::vector<u8> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
    const std::vector<i16> shadowed = render(3000);
    spu_shadow_set_enabled(0);
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_EQ(spu_snapshot_read(block.data(), SPU_SNAPSHOT_BYTES), 1);
    const std::vector<i16> canon = render(3000);
    spu_shadow_set_enabled(1);
    EXPECT_FALSE(std::equal(canon.begin(), canon.begin() + 4096, shadowed.begin()));
    EXPECT_TRUE(std::equal(canon.begin() + 4096, canon.end(), shadowed.begin() + 4096));

    // Loud CD audio that the shadow mix cannot follow.
    w(kKeyOff, 1);
    std::vector<i16> cd(2 * 1024);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5 * 64 + 8; ++i) {
        for (int k = 0; k < 1024; ++k)
            cd[k * 2] = cd[k * 2 + 1] = (i16)(12000 + 8000 * std::sin((float)(i * 1024 + k) / 9000.0f));
        spu_cd_audio_push(cd.data(), 1024);
        render(1024);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.active, 0);
    EXPECT_EQ(info.degrade_count, 1u);
    EXPECT_NE(std::string(info.reason).find("shadow/canon correlation"), std::string::npos);
    const std::string msg = "[spu_shadow] DEGRADED: reverting to canon SPU mix";
    ASSERT_NE(err.find(msg), std::string::npos) << err;
    EXPECT_EQ(err.find(msg, err.find(msg) + 1), std::string::npos) << "printed once";
}

}  // namespace
