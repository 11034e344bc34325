// Fixed patches: glyph labels, in-place messages and separators in guest
// RAM, and VRAM rectangles after an upload through the GPU.
#include "runtime/core/code_guard.h"
#include "runtime/core/core_testing_cpp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "xlate_fixture.h"

using namespace xlt;
using namespace text_xlate;

namespace {

constexpr u32 kAt = 0x80060000u;

class Patches : public XlateTest {
protected:
    // Loads the table and runs the RAM passes once: the next dispatch counts
    // as the first.
    void apply(const std::string& toml) {
        table("t.toml", toml);
        load();
        g_calls = 0;
        dispatch();
    }
    static std::string label(u32 width, const std::string& src, const std::string& text, u32 at = kAt) {
        return "[[glyph_label]]\naddr = " + std::to_string(at) + "\nsrc_hex = \"" + hex(src) + "\"\nen = \"" + text +
               "\"\nwidth = " + std::to_string(width) + "\n";
    }
    static std::string message(const std::string& src, const std::string& text, const char* term, u32 at = kAt) {
        return "[[entry]]\nsrc_hex = \"" + hex(src) + "\"\nen = \"" + text + "\"\nterm = \"" + term +
               "\"\nram_addr = " + std::to_string(at) + "\n";
    }
};

TEST_F(Patches, GlyphLabels) {
    const std::string src = "ABCDEFGHIJ";
    struct Case {
        const char* what;
        u32 width;
        std::string text;
        std::string ram;  // 10 bytes from kAt afterwards
    } cases[] = {
        {"two letters, two spaces", 8, "OK", bytes({0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x40, 0x81, 'I', 'J'})},
        {"odd width", 7, "OK", bytes({0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 'G', 'H', 'I', 'J'})},
        {"cut at a whole character", 10, "LONGER", bytes({0x6B, 0x82, 0x6E, 0x82, 0x6D, 0x82, 0x66, 0x82, 0x64, 0x82})},
    };
    for (const Case& c : cases) {
        poke(kAt, src);
        apply(label(c.width, src.substr(0, std::min<size_t>(c.width, src.size())), c.text));
        EXPECT_EQ(peek(kAt, 10), c.ram) << c.what;
        EXPECT_EQ(g_glyph_pending, 0) << c.what;
        EXPECT_TRUE(g_glyph_labels[0].patched);
    }
    // Width 1 holds no code: the label waits.
    poke(kAt, src);
    apply(label(1, "A", "OK"));
    EXPECT_EQ(peek(kAt, 2), "AB");
    EXPECT_EQ(g_glyph_pending, 1);
    // Nor is anything written while the source is not in place.
    poke(kAt, "XBCD");
    apply(label(4, "ABCD", "OK"));
    EXPECT_EQ(peek(kAt, 4), "XBCD");
    EXPECT_EQ(g_glyph_pending, 1);
}

TEST_F(Patches, InPlaceMessages) {
    const std::string src = "ABCDEFGH";
    struct Case {
        const char* what;
        std::string src;
        std::string text;
        const char* term;
        std::string ram;  // 10 bytes from kAt afterwards
    } cases[] = {
        {"no terminator, shorter", src, "OK", "none", bytes({0x6E, 0x82, 0x6A, 0x82, 'E', 'F', 'G', 'H', 0, 0})},
        {"NUL, padded", src, "OK", "nul", bytes({0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x40, 0x81, 0, 0})},
        {"0xFF 0xFF, padded", src, "OK", "ffff", bytes({0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x40, 0x81, 0xFF, 0xFF})},
        {"longer than the source", src.substr(0, 5), "OKAY", "nul",
         bytes({0x6E, 0x82, 0x6A, 0x82, 0, 'F', 'G', 'H', 0, 0})},
        {"message codes", src, "A\\rB\\n\\f", "none", bytes({0x60, 0x82, 0x10, 0xFC, 0x61, 0x82, 0xFE, 0xFF, 0, 0})},
        {"one-byte source", src.substr(0, 1), "OK", "nul", src.substr(0, 8) + bytes({0, 0})},
    };
    for (const Case& c : cases) {
        std::memset(ram() + (kAt & 0x1FFFFF), 0, 16);
        poke(kAt, src);
        apply(message(c.src, c.text, c.term));
        EXPECT_EQ(peek(kAt, 10), c.ram) << c.what;
        EXPECT_TRUE(g_msg_inplace[0].patched) << c.what;
        EXPECT_EQ(g_msg_inplace_pending, 0) << c.what;
    }
    // Applied once: the game's own bytes loaded again stay.
    poke(kAt, src);
    apply(message(src, "OK", "nul"));
    EXPECT_NE(peek(kAt, 8), src);
    poke(kAt, src);
    for (int i = 0; i < 1024; ++i) dispatch();
    EXPECT_EQ(peek(kAt, 8), src);
}

TEST_F(Patches, Separators) {
    poke(kAt, bytes({0x40, 0x81}));
    poke(kAt + 16, bytes({0x81, 0x40}));
    apply("[[msg_sep]]\naddr = " + std::to_string(kAt) + "\n[[msg_sep]]\naddr = " + std::to_string(kAt + 16) + "\n");
    EXPECT_EQ(peek(kAt, 2), bytes({0xFF, 0xFF}));
    EXPECT_EQ(peek(kAt + 16, 2), bytes({0x81, 0x40}));
    EXPECT_EQ(g_msg_sep_pending, 1);
}

// What the patches write is accepted by the code-image guard as the image's
// own bytes, so the translated code keeps running over them.
TEST_F(Patches, WritesAreReportedToTheCodeImageGuard) {
    const u32 phys = kAt & 0x1FFFFF;
    std::string image(0x1000, '\0');
    image.replace(0, 8, "ABCDEFGH");
    image.replace(0x100, 8, "ABCDEFGH");
    image.replace(0x200, 2, bytes({0x40, 0x81}));
    poke(kAt, image);
    dirty_ram_register_text_image(phys, reinterpret_cast<const u8*>(image.data()), (u32)image.size());
    psx_write_byte(kAt + 0x800, 1);  // a guest store marks the page as changed
    psx_write_byte(kAt + 0x800, 0);
    apply(message("ABCDEFGH", "OK", "nul") + label(8, "ABCDEFGH", "NO", kAt + 0x100) +
          "[[msg_sep]]\naddr = " + std::to_string(kAt + 0x200) + "\n");
    ASSERT_NE(peek(kAt, 0x202), image.substr(0, 0x202));
    for (u32 at : {phys, phys + 0x100, phys + 0x200}) EXPECT_EQ(dirty_ram_text_native_ok(at), 1) << at;
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    psx_core_forget_text_image_for_test();
}

TEST_F(Patches, VramPatchesFollowUploads) {
    gr_set_backend_ops(nullptr);
    gpu_init();
    auto upload = [](int x, int y, int w, int h, u16 pixel) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0((u32)y << 16 | (u32)x);
        gpu_write_gp0((u32)h << 16 | (u32)w);
        for (int i = 0; i < w * h; i += 2) gpu_write_gp0((u32)pixel | (u32)pixel << 16);
    };
    table("t.toml", "[[vram_patch]]\nx = 100\ny = 50\nw = 2\nh = 2\nsrc_hex = \"1100110011001100\"\n"
                    "en_hex = \"2200330044005500\"\n");
    load();
    upload(96, 48, 8, 8, 0x0011);
    EXPECT_EQ(gr_vram_read(100, 50), 0x22);
    EXPECT_EQ(gr_vram_read(101, 50), 0x33);
    EXPECT_EQ(gr_vram_read(100, 51), 0x44);
    EXPECT_EQ(gr_vram_read(101, 51), 0x55);
    EXPECT_EQ(gr_vram_read(102, 50), 0x11);
    EXPECT_EQ(g_vram_patches[0].applied, 1u);

    // A rectangle that holds only part of the patch leaves it; the debug
    // query's forced pass writes it once the source is there.
    upload(100, 50, 2, 1, 0x0011);
    upload(100, 51, 2, 1, 0x0011);
    EXPECT_EQ(gr_vram_read(100, 50), 0x11);
    EXPECT_EQ(query("vpatch"), "{\"applied_now\":1,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":2}]}");
    EXPECT_EQ(gr_vram_read(101, 51), 0x55);
    // Not again while the replacement is there.
    EXPECT_EQ(query("vpatch"), "{\"applied_now\":0,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":2}]}");

    // Translation off: uploads are left alone.
    set_language("off");
    upload(96, 48, 8, 8, 0x0011);
    EXPECT_EQ(gr_vram_read(100, 50), 0x11);
}

}  // namespace
