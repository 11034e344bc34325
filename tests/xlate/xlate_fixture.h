// Fixture of the translation tests: a temporary game directory whose
// translations folder the test fills, guest RAM cleared, the module back to
// its start state and its environment switches unset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/cpu_state.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state_cpp.h"

namespace xlt {

namespace fs = std::filesystem;

inline const char* const kSwitches[] = {"PSX_LANG", "PSX_XLATE_CAPTURE", "PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"};

// Bytes as the hex text of a "src_hex" value.
inline std::string hex(const std::string& bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

inline std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += (char)b;
    return s;
}

class XlateTest : public ::testing::Test {
protected:
    fs::path dir;  // the game's base directory
    CPUState cpu{};

    void SetUp() override {
        for (const char* s : kSwitches) unsetenv(s);
        text_xlate::reset_for_test();
        psx_xlate_attach();  // the machine reaches translation through its hooks
        char tmpl[] = "/tmp/psx_xlate_test_XXXXXX";
        dir = mkdtemp(tmpl);
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        cpu.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override {
        text_xlate::reset_for_test();
        for (const char* s : kSwitches) unsetenv(s);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path tables() const { return dir / "translations"; }
    void table(const std::string& name, const std::string& text) {
        fs::create_directories(tables());
        std::ofstream(tables() / name, std::ios::binary) << text;
    }
    // text_xlate_init on the directory; returns what it printed.
    std::string load(const char* lang = "en") {
        testing::internal::CaptureStderr();
        text_xlate_init(dir.c_str(), lang);
        return testing::internal::GetCapturedStderr();
    }
    std::string set_language(const char* lang) {
        testing::internal::CaptureStderr();
        text_xlate_set_language(lang);
        return testing::internal::GetCapturedStderr();
    }
    std::string loaded_line(size_t entries, size_t glyphs, size_t vram, size_t inplace, size_t files,
                            const char* lang, const char* apply) const {
        return "[xlate] loaded " + std::to_string(entries) + " entries + " + std::to_string(glyphs) +
               " glyph-labels + " + std::to_string(vram) + " vram-patches + " + std::to_string(inplace) +
               " msg-inplace from " + std::to_string(files) + " file(s) in " + tables().string() + " (lang=" + lang +
               " apply=" + apply + ")\n";
    }

    static u8* ram() { return memory_get_ram_ptr(); }
    static void poke(u32 addr, const std::string& b) {
        for (size_t i = 0; i < b.size(); ++i) ram()[(addr + i) & 0x1FFFFF] = (u8)b[i];
    }
    static std::string peek(u32 addr, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += (char)ram()[(addr + i) & 0x1FFFFF];
        return s;
    }
    // Guest bytes through the bus (RAM or the mod arena).
    static std::string guest(u32 addr, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += (char)psx_read_byte(addr + (u32)i);
        return s;
    }
    // The translation text of a table: the entries' TOML (text is UTF-8).
    static std::string entry(const std::string& src, const std::string& text, const char* term = nullptr) {
        std::string t = "[[entry]]\nsrc_hex = \"" + hex(src) + "\"\nen = \"" + text + "\"\n";
        if (term) t += std::string("term = \"") + term + "\"\n";
        return t;
    }
    void dispatch(u32 target = 0x80010000u) { text_xlate_on_dispatch(&cpu, target); }
    std::string query(const char* word, size_t size = 1 << 20) {
        std::vector<char> out(size);
        text_xlate_debug_json(word, out.data(), (i32)size);
        return out.data();
    }
};

}  // namespace xlt
