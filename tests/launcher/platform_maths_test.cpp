// The launcher entry's and platform's rules that need no window: themes by
// console id, the boot-timing switch, window sizing against the usable
// screen, the texture colour key, image decoding and the text lookup.
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/boot_timing.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_test_support.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

TEST(LauncherTheme, ChosenByTheIdsFirstCharacters) {
    const struct {
        const char* id;
        float accent[3];
        int scanlines;
    } cases[] = {
        {"psx", {0.180f, 0.490f, 1.000f}, 0},     {"PSX", {0.180f, 0.490f, 1.000f}, 0},
        {"ps2", {0.180f, 0.490f, 1.000f}, 0},     {"GBA", {0.463f, 0.427f, 0.945f}, 0},
        {"gbc", {0.859f, 0.239f, 0.616f}, 0},     {"gbx", {0.545f, 0.675f, 0.059f}, 0},
        {"gb", {0.545f, 0.675f, 0.059f}, 0},      {"GE", {0.090f, 0.635f, 0.902f}, 1},
        {"genesis", {0.090f, 0.635f, 0.902f}, 1}, {"nds", {0.078f, 0.788f, 0.886f}, 0},
        {"n64", {0.878f, 0.227f, 0.184f}, 0},     {"NES", {0.898f, 0.196f, 0.153f}, 1},
        {"n3ds", {0.604f, 0.361f, 1.000f}, 1},    {"Neo", {0.604f, 0.361f, 1.000f}, 1},
        {"", {0.604f, 0.361f, 1.000f}, 1},        {nullptr, {0.604f, 0.361f, 1.000f}, 1},
    };
    for (const auto& c : cases) {
        LauncherTheme t;
        std::memset(&t, 0xAB, sizeof t);
        launcher_theme_for_system(c.id, &t);
        const char* id = c.id ? c.id : "(null)";
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(t.colors[7][k], c.accent[k]) << id;
        EXPECT_EQ(t.scanlines, c.scanlines) << id;
        EXPECT_FLOAT_EQ(t.metrics[6], 44.0f) << id;
        EXPECT_FLOAT_EQ(t.metrics[10], 2.5f) << id;
        EXPECT_FLOAT_EQ(t.colors[16][3], 0.18f) << id;
        EXPECT_FLOAT_EQ(t.colors[13][1], 0.890f) << id;
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(t.colors[i][3], 1.0f) << id << " colour " << i;
        // Every theme is dark.
        for (int stop = 0; stop < 2; ++stop) {
            for (int k = 0; k < 3; ++k) EXPECT_LT(t.colors[stop][k], 0.15f) << id;
        }
        for (int i = 0; i < 17; ++i) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_GE(t.colors[i][k], 0.0f) << id;
                EXPECT_LE(t.colors[i][k], 1.0f) << id;
            }
        }
    }
    // The written-out PlayStation and default palettes.
    LauncherTheme psx, def;
    launcher_theme_for_system("psx", &psx);
    launcher_theme_for_system("saturn", &def);
    EXPECT_FLOAT_EQ(psx.colors[3][2], 0.251f);
    EXPECT_FLOAT_EQ(psx.colors[8][1], 0.353f);
    EXPECT_FLOAT_EQ(psx.colors[12][0], 0.494f);
    EXPECT_FLOAT_EQ(def.colors[0][2], 0.086f);
    EXPECT_FLOAT_EQ(def.colors[6][2], 0.314f);
    EXPECT_FLOAT_EQ(def.colors[11][1], 0.933f);
}

TEST(BootTiming, Switch) {
    const struct {
        const char* psx;
        const char* lng;
        int on;
    } cases[] = {
        {nullptr, nullptr, 0}, {"1", nullptr, 1},  {"0", "1", 0},    {"", "1", 1},
        {nullptr, "1", 1},     {"0x", "1", 0},     {"yes", "0", 1},  {nullptr, "0", 0},
        {nullptr, "", 0},      {"", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcher_boot_timing_switch(c.psx, c.lng), c.on)
            << (c.psx ? c.psx : "(unset)") << " / " << (c.lng ? c.lng : "(unset)");
    }
}

TEST(WindowSizing, FitsTheUsableScreen) {
    const struct {
        int bw, bh, w, h;
    } cases[] = {
        {1280, 800, 920, 736},   // shrunk by 0.836
        {900, 640, 820, 576},    // width raised to its floor, height without one
        {1280, 1024, 1100, 880}, // fits
        {64, 64, 1100, 880},     // no usable bounds
        {0, 0, 1100, 880},       // unknown
        {884, 664, 820, 600},    // both floors apply
        {700, 500, 545, 436},    // no room for the floors
    };
    for (const auto& c : cases) {
        i32 w = 0, h = 0;
        launcher_window_fit_size(1100, 880, c.bw, c.bh, &w, &h);
        EXPECT_EQ(w, c.w) << c.bw << "x" << c.bh;
        EXPECT_EQ(h, c.h) << c.bw << "x" << c.bh;
    }
    i32 w = 0, h = 0;
    launcher_window_fit_size(0, 880, 300, 300, &w, &h);  // no request: kept
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 880);

    // Forced bounds come from the environment when they parse.
    const char* saved = std::getenv("LNG_FORCE_USABLE_BOUNDS");
    const std::string keep = saved ? saved : "";
    setenv("LNG_FORCE_USABLE_BOUNDS", "900x640", 1);
    ASSERT_EQ(launcher_usable_bounds(&w, &h), 1);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 640);
    if (saved) {
        setenv("LNG_FORCE_USABLE_BOUNDS", keep.c_str(), 1);
    } else {
        unsetenv("LNG_FORCE_USABLE_BOUNDS");
    }
}

TEST(ColourKey, TransparentWithinTheTolerance) {
    // Top-left magenta; then a near match, a far one, an exact match with a
    // half alpha, and one channel just outside the tolerance.
    u8 px[] = {255, 0, 255, 255,  240, 20, 250, 200,  10, 200, 30, 255,
               255, 0, 255, 128,  230, 0, 255, 255};
    launcher_image_colorkey(px, 5, 1, 24);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 0);
    EXPECT_EQ(px[11], 255);
    EXPECT_EQ(px[15], 0);
    EXPECT_EQ(px[19], 255);  // red 25 away
    u8 exact[] = {1, 2, 3, 255, 1, 2, 4, 255};
    launcher_image_colorkey(exact, 2, 1, 0);
    EXPECT_EQ(exact[3], 0);
    EXPECT_EQ(exact[7], 255);
}

TEST(LauncherImages, DecodedTopRowFirst) {
    TempDir dir;
    // A 2 x 3 image: red, green and blue rows with a white first pixel.
    u8 rgb[2 * 3 * 3] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255};
    const std::string png = dir / "icon.png";
    ASSERT_NE(stbi_write_png(png.c_str(), 2, 3, 3, rgb, 6), 0);
    i32 w = 0, h = 0;
    u8* pixels = launcher_image_load_rgba(png.c_str(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[4], 255);  // row 0 pixel 1 is red
    EXPECT_EQ(pixels[5], 0);
    EXPECT_EQ(pixels[3], 255);  // opaque alpha added
    EXPECT_EQ(pixels[2 * 4 * 2 + 2], 255);  // row 2 is blue
    launcher_image_free(pixels);
    EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("", nullptr, nullptr), nullptr);
    // A missing image is passed over in silence; one that is there and
    // refused is named.
    write_bytes(dir / "bad.png", "not an image");
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_image_load_rgba((dir / "missing.png").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_image_load_rgba((dir / "bad.png").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[launcher] image " + (dir / "bad.png") + " is not a picture this program decodes\n");
    // A 90-byte header that declares a picture of half a gigapixel is refused
    // from its header, before any pixel memory is taken.
    const std::string huge = std::string(PSX_SOURCE_DIR) + "/tests/fuzz/findings/picture_files/launcher_tga_8208x65328_90B.tga";
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_image_load_rgba(huge.c_str(), &w, &h), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[launcher] image " + huge + " declares 8208 x 65328 pixels, more than 16384 on a side\n");
    launcher_image_free(nullptr);
    // Without a context or a window nothing is loaded or set.
    LauncherTexture none{0, 4, 4};
    launcher_texture_free(&none);
    EXPECT_EQ(none.width, 4);
    LauncherPlatform closed{};
    launcher_platform_set_icon(&closed, png.c_str());
    launcher_platform_close(nullptr);
    EXPECT_FALSE(launcher_platform_present(&closed));
}

TEST(LauncherEntry, TextLookupAndNoRelaunch) {
    EXPECT_STREQ(launcher_i18n_text("Play"), "Play");
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    EXPECT_STREQ(launcher_i18n_language(), "en");
    char buf[16] = "x";
    EXPECT_EQ(veskar_launcher_relaunch_exe(buf, sizeof buf), 0);
    EXPECT_EQ(veskar_launcher_relaunch_exe(nullptr, 16), 0);
}

}  // namespace
