// Shared helpers of the configuration tests: a temporary project directory
// (marked as a project root), game.toml texts built from a valid minimum,
// and loads that return the record or the error text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_loader.h"
#include "runtime/exec/psx_exe.h"

namespace fs = std::filesystem;
using QuorvaneV4::GameConfig;

// A fresh directory removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/psx_config_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& s) const { return path / s; }
};

inline void write_text(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// A synthetic PS-X EXE: header fields as given, a zero payload of t_size bytes.
struct ExeFields {
    uint32_t pc0 = 0x80010008u;
    uint32_t t_addr = 0x80010000u;
    uint32_t t_size = 0x800u;
    uint32_t saved_sp = 0;
};

inline void write_exe(const fs::path& p, const ExeFields& f) {
    Quorvane::PS1ExeHeader h{};
    std::memcpy(h.magic, PSX_EXE_MAGIC, 8);
    h.pc0 = f.pc0;
    h.t_addr = f.t_addr;
    h.t_size = f.t_size;
    h.saved_sp = f.saved_sp;
    std::string bytes(PSX_EXE_HEADER_SIZE + f.t_size, '\0');
    h.to_bytes(reinterpret_cast<uint8_t*>(&bytes[0]));
    write_text(p, bytes);
}

// [game] with all four placement keys (so no executable is read) plus extra
// lines, and a [recompiler] with only seeds.
inline std::string game_block(const std::string& extra = "") {
    return "[game]\nname = \"Test Game\"\nexe = \"bin/GAME.EXE\"\n"
           "load_address = \"80010000\"\nentry_pc = \"80010008\"\ntext_size = \"1000\"\n"
           "stack_base = \"801FFF00\"\n" +
           extra;
}
inline const std::string kRecompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";

// The valid minimum followed by more sections.
inline std::string minimal(const std::string& more = "") { return game_block() + kRecompiler + more; }

// A project directory: .git marks it as the root of relative paths.
struct ConfigProject : testing::Test {
    TempDir dir;
    void SetUp() override { fs::create_directories(dir / ".git"); }

    fs::path write_config(const std::string& text, const std::string& name = "game.toml") {
        const fs::path p = dir / name;
        write_text(p, text);
        return p;
    }
    GameConfig load(const std::string& text) { return QuorvaneV4::load_game_config(write_config(text)); }
    // The error text of a load that must fail with a runtime error.
    std::string error(const std::string& text) {
        try {
            load(text);
        } catch (const std::runtime_error& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("unexpected exception kind: ") + e.what();
        }
        return "(loaded without error)";
    }
    // The error of the TOML library itself (a wrong type or a missing key),
    // which is not a runtime error of the loader.
    std::string library_error(const std::string& text) {
        try {
            load(text);
        } catch (const std::runtime_error& e) {
            return std::string("loader error instead: ") + e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(loaded without error)";
    }
    std::string file() const { return (dir / "game.toml").string(); }
};
