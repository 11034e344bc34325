// A runtime mod session over a temporary mods root, on a freshly initialised
// guest machine (the plugins and hooks reach guest memory through the bus).
#pragma once

#include "mod_plan_fixture.h"
#include "mods/mod_host_settings.h"
#include "mods/mod_runtime.h"
#include "mods/mod_session.h"
#include "runtime/core/memory.h"

namespace modtest {

struct SessionTest : testing::Test {
    TempDir dir;
    fs::path mods;
    void SetUp() override {
        mods = dir / "mods";
        write_text(dir / "bios.bin", std::string(PSX_BIOS_ROM_SIZE, '\0'));
        memory_init((dir / "bios.bin").c_str());
        psx_mods_attach();
        psx_mod_host_settings_reset();
    }
    void TearDown() override {
        // Leave the process-wide session inert for the next test.
        QuorvaneV4::mod_runtime_initialize(dir / "none", "", 0, "", nullptr);
    }
    void add(const std::string& id, const std::string& version, const std::string& manifest,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const fs::path p = install_manifest(mods, id, version, manifest);
        for (const auto& [name, bytes] : files) write_text(p.parent_path() / name, bytes);
    }
    // Writes state.toml from a store whose selections the edit sets.
    template <typename Edit>
    void select(Edit edit) {
        QuorvaneV4::ModPackageManager store(mods);
        std::string error;
        ASSERT_TRUE(store.scan(&error)) << error;
        ASSERT_TRUE(store.load_state(&error)) << error;
        edit(store);
        ASSERT_TRUE(store.save_state(&error)) << error;
    }
    void start(uint32_t entry = 0x80010000, const fs::path& exe = "") {
        std::string error;
        ASSERT_TRUE(QuorvaneV4::mod_runtime_initialize(mods, "GAME-1", entry, exe, &error)) << error;
    }
    std::string commit(const fs::path& disc = "") {
        std::string error;
        return QuorvaneV4::mod_runtime_commit(disc, &error) ? "" : error;
    }
};

}  // namespace modtest
