// Translation tables: the input is the one table file of a translations
// directory, loaded as start-up loads it. What the file armed is then
// applied: every label, message and separator finds its source bytes in
// RAM and is patched, every VRAM patch finds its source pixels, and every
// entry's text is encoded as a replacement string is. A file may be
// skipped with a message; nothing else may happen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_backend.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state_cpp.h"

using namespace text_xlate;

namespace {

constexpr char kTarget[] = "translation_table";

constexpr size_t kCopyBytes = 512;  // a replacement string's room, as the dispatch hook has
constexpr size_t kVramPatchesShown = 8;

// Writes the input as the only file of the translations directory.
void write_table(const uint8_t* data, size_t size) {
    static const bool made = [] {
        std::filesystem::create_directories(fuzz::scratch_dir() + "/translations");
        return true;
    }();
    (void)made;
    fuzz::write_scratch("translations/table.toml", data, size);
}

// Puts each patch's source where the patch looks for it, then runs the
// passes the dispatch hook runs.
void apply_ram_patches(u8* ram) {
    std::memset(ram, 0, PSX_RAM_SIZE);
    for (const GlyphLabel& g : g_glyph_labels)
        for (size_t i = 0; i < g.src.size(); ++i) ram_store(ram, g.addr + (u32)i, g.src[i]);
    for (const MsgInplace& m : g_msg_inplace)
        for (size_t i = 0; i < m.src.size(); ++i) ram_store(ram, m.addr + (u32)i, m.src[i]);
    for (const NulSep& s : g_msg_seps) {
        ram_store(ram, s.addr, 0x40);
        ram_store(ram, s.addr + 1, 0x81);
    }
    glyph_labels_patch_locked(ram);
    msg_inplace_patch_locked(ram);
    msg_seps_patch_locked(ram);
}

void apply_vram_patches() {
    size_t shown = 0;
    for (const VramPatch& v : g_vram_patches) {
        if (shown++ == kVramPatchesShown) break;
        for (i32 r = 0; r < v.h; ++r)
            for (i32 c = 0; c < v.w; ++c) gr_vram_write(v.x + c, v.y + r, v.src[(size_t)r * v.w + c]);
    }
    vram_patches_apply_locked(0, 0, 1024, 512, true);
}

void encode_entries() {
    u8 copy[kCopyBytes];
    for (const auto& [hash, entry] : g_table) {
        if (entry.text.empty()) fuzz::finding(kTarget, "an entry with no text");
        for (const bool le : {false, true}) {
            const size_t n = sj_transcode(entry.text.data(), entry.text.size(), le, entry.term, copy, sizeof copy);
            if (n == 0 || n > sizeof copy + 1) fuzz::finding(kTarget, "an encoded length outside its bounds");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    reset_for_test();
    write_table(data, size);
    text_xlate_init(fuzz::scratch_dir().c_str(), "en");
    std::lock_guard<std::mutex> lock(g_mtx);
    apply_ram_patches(memory_get_ram_ptr());
    apply_vram_patches();
    encode_entries();
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::toml_limit_seeds(sink, "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n");
    sink("entries.toml",
         fuzz::bytes_of(
             "[[entry]]\nsrc_hex = \"82a082a282a4\"\nen = \"Hello\\nworld\"\nfr = \"Bonjour\"\n"
             "term = \"ffff\"\n\n[[entry]]\nsrc_hex = \"8341834383458347\"\nen = \"\\u00e9t\\u00e9 \\uff21\"\n"
             "ram_addr = 0x80012000\nterm = \"nul\"\n"));
    sink("patches.toml",
         fuzz::bytes_of("[[glyph_label]]\naddr = 0x80020000\nsrc_hex = \"82a082a2\"\nen = \"OK\"\nwidth = 8\n\n"
                        "[[msg_sep]]\naddr = 0x80030000\n\n"
                        "[[vram_patch]]\nx = 1020\ny = 510\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
                        "en_hex = \"ffff0000ffff0000\"\n"));
    // At the end of RAM: a label whose width reaches past the last byte.
    sink("edge.toml",
         fuzz::bytes_of("[[glyph_label]]\naddr = 0x801ffffe\nsrc_hex = \"8140\"\nen = \"AB\"\n"
                        "width = 4\n[[entry]]\nsrc_hex = \"4142\"\nen = \"\\r\\f\"\nram_addr = 0x801fffff\n"));
}
