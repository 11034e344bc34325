// Per-console media extras: memory cards (a new card never replaces a file
// unasked), the multitap, transfer paks, battery saves, the MSU-1 patch, the
// solar sensor, password saves and prepared ROM patches.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_files.h"
#include "launcher_test_support.h"
#include "runtime/core/file_write.h"

namespace {

// The tests drive the launcher's model without opening a window: they fill a setup record, build a
// model through the real initialisation, call the operations a page would call, and then compare
// model fields with the bytes left on disk. The host's callbacks are played by small fakes whose
// output shows which arguments they were given. A TempDir is set up before the model is built,
// because relative sidecar files land in the working directory. The record holds plain pointers,
// so the strings behind them are kept in locals, statics or fixture members that outlive the model
// using them.
std::unique_ptr<LauncherModel> model(const VeskarLauncherCConfig& cfg, const VeskarLauncherCSettings* s = nullptr,
                                     const char* media = "") {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &cfg, media);
    return m;
}

// Hashes with the launcher's own functions, so a test that compares against this checks how a
// digest is used or stored, not the digest itself. Twenty digest bytes become 40 hex digits, and
// the 41st char holds the terminator.
std::string sha1_hex(const std::string& data) {
    u8 d[20];
    char hex[41];
    tessui_sha1_compute(data.data(), data.size(), d);
    tessui_sha1_hex(d, hex);
    return hex;
}

// Inspects a card as the host does: formatted when it starts "MC"; block n
// in use when its directory frame is not free.
int fake_inspect(const char* path, VeskarLauncherCMemcard* out) {
    const std::string card = read_bytes(path);
    // A missing file reads as an empty string and is turned away here too, with the output left
    // untouched. The size check also keeps the indexing below in range, whose highest byte is 15 *
    // 128 = 1920.
    if (card.size() != 131072) return 0;
    out->valid = card.compare(0, 2, "MC") == 0;
    // Frame 0 of the directory is the card's header, so block n is described by frame n + 1. The
    // cast matters where char is signed: 0xA0 would otherwise compare as a negative number and
    // every free block would look used.
    for (int n = 0; n < 15; ++n) out->block_used[n] = (u8)card[(n + 1) * 128] != 0xA0;
    return 1;
}

TEST(MemoryCards, NewCardsNeverReplaceAFile) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    // The model learns about a card only through this callback, which then decides the valid flag
    // and the bits of card_status asserted below.
    cfg.memcard_inspect = fake_inspect;
    auto m = model(cfg);
    const std::string card = dir / "card1.mcd";
    launcher_model_new_memcard(m.get(), 0, card.c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], card.c_str());
    EXPECT_EQ(read_bytes(card).size(), 131072u);
    EXPECT_EQ(m->card_new[0], 1);
    EXPECT_EQ(m->card_valid[0], 1);
    EXPECT_EQ(m->card_inspected[0], 1);
    EXPECT_EQ(m->card_status[0], 0);

    // A card with a save in block 3.
    std::string used = read_bytes(card);
    // Byte 512 starts frame 4, the entry of block 3 when blocks count from 0. Since it no longer
    // holds 0xA0, the fake reports that block as used and card_status becomes 1 << 3 = 8.
    used[4 * 128] = (char)0x51;
    write_bytes(dir / "saves.mcd", used);
    launcher_model_set_memcard_path(m.get(), 1, (dir / "saves.mcd").c_str());
    EXPECT_EQ(m->card_status[1], 1 << 3);
    EXPECT_EQ(m->card_new[1], 0);

    // A new card at the path of that card replaces nothing and says why.
    launcher_model_new_memcard(m.get(), 1, (dir / "saves.mcd").c_str());
    // The whole content is compared, not just the size, because a freshly formatted card would
    // have the same 131072 bytes and pass a size check.
    EXPECT_EQ(read_bytes(dir / "saves.mcd"), used);
    EXPECT_EQ(m->card_status[1], 1 << 3);
    EXPECT_EQ(m->card_new[1], 0);
    EXPECT_NE(std::strstr(m->error_text, "saves.mcd: File exists"), nullptr) << m->error_text;

    // A card that cannot be created keeps the old path and says why.
    launcher_model_new_memcard(m.get(), 0, (dir / "missing/card.mcd").c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], card.c_str());
    EXPECT_NE(std::strstr(m->error_text, "missing/card.mcd"), nullptr) << m->error_text;
    launcher_model_new_memcard(m.get(), 2, (dir / "c3.mcd").c_str());  // only two slots
    EXPECT_FALSE(exists(dir / "c3.mcd"));

    launcher_model_toggle_memcard(m.get(), 1);
    EXPECT_EQ(m->settings.memcard_enabled[1], 0);
    // No file exists at this path, so the inspection fails. Both flags must drop to 0, although
    // the slot held a valid card a moment ago; otherwise the page would show the state of the
    // previous card.
    launcher_model_set_memcard_path(m.get(), 1, (dir / "none.mcd").c_str());
    EXPECT_EQ(m->card_inspected[1], 0);
    EXPECT_EQ(m->card_valid[1], 0);
}

// A card path longer than the slot's 511 bytes would be stored cut, naming
// another file: Browse and New refuse it, and New creates nothing.
TEST(MemoryCards, PathsTooLongForTheSlotAreRefused) {
    TempDir dir;
    fs::path deep = dir.path;
    while (deep.native().size() < 520) deep /= std::string(60, 'd');
    // The directory really exists, which leaves the length as the sole reason for a refusal. Each
    // added part is 60 characters, well within the limit for a single file name, and the directory
    // alone already has at least 520 bytes.
    fs::create_directories(deep);
    const std::string card = deep / "card.mcd";
    auto m = model(psx_setup());
    const std::string kept = dir / "kept.mcd";
    // Gives the slot a path to lose. Without it, an unchanged slot and a slot emptied by the
    // refusal would look the same.
    launcher_model_set_memcard_path(m.get(), 0, kept.c_str());
    const std::string said = "Could not use the memory card card.mcd: its path is longer than 511 bytes.";
    launcher_model_new_memcard(m.get(), 0, card.c_str());
    EXPECT_FALSE(exists(card));
    EXPECT_STREQ(m->settings.memcard_path[0], kept.c_str());
    EXPECT_STREQ(m->card_message[0], said.c_str());
    // New and Browse report the same sentence, so the message is wiped between them. Otherwise the
    // second comparison would pass on text left over from the first call.
    m->card_message[0][0] = '\0';
    launcher_model_set_memcard_path(m.get(), 0, card.c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], kept.c_str());
    EXPECT_STREQ(m->card_message[0], said.c_str());
}

TEST(Multitap, SeatsFollowTheTap) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.max_players = 8;
    auto m = model(cfg);
    EXPECT_EQ(launcher_model_multitap_available(m.get()), 1);
    // The host allows eight players, yet two seats show until the tap is switched on.
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_multitap_enabled(m.get()), 1);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
    // Seat index 6 exists only while the tap is on. Switching it off leaves seats 0 and 1, so the
    // focus has to be pulled back to 1, or the page would point at a seat that is no longer shown.
    m->player_focus = 6;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->player_focus, 1);
    EXPECT_EQ(launcher_model_multitap_analog_available(m.get()), 1);
    // The tap is off again at this point, so the analog option can be changed independently of the
    // tap's own switch.
    launcher_model_toggle_multitap_analog(m.get());
    EXPECT_EQ(m->settings.multitap_analog, 1);

    cfg.analog_allowed = 0;
    cfg.fixed_pad_mode = 2;
    // The temporary model lives until the end of the full expression, which is long enough for the
    // call to return its int.
    EXPECT_EQ(launcher_model_multitap_analog_available(model(cfg).get()), 0);
    cfg.max_players = 2;
    auto two = model(cfg);
    EXPECT_EQ(launcher_model_multitap_available(two.get()), 0);
    launcher_model_toggle_multitap(two.get());
    EXPECT_EQ(two->settings.multitap, 0);
    // This console has four seats of its own: all four show at once and no tap is offered. The
    // null model after it counts as one seat.
    VeskarLauncherCConfig n64{};
    n64.system_name = "NINTENDO 64";
    n64.max_players = 4;
    auto n = model(n64);
    EXPECT_EQ(launcher_model_multitap_available(n.get()), 0);
    EXPECT_EQ(launcher_model_visible_player_count(n.get()), 4);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

// Counts calls across the whole test and is not reset, so the check for ignored slots compares it
// with a value saved just before.
int g_describe_calls;
// Echoes the cartridge path as the title, which shows which slot was described, and gives a
// trainer name only when a save path was passed along.
int fake_describe(const char* rom, const char* save, VeskarLauncherCTpakInfo* out) {
    ++g_describe_calls;
    std::snprintf(out->title, sizeof out->title, "%s", rom);
    std::snprintf(out->trainer_name, sizeof out->trainer_name, "%s", save ? "ASH" : "");
    out->cart_variant = 2;
    return 1;
}

TEST(TransferPaks, SlotsAndStates) {
    TempDir dir;
    VeskarLauncherCConfig cfg{};
    cfg.system_name = "NINTENDO 64";
    cfg.tpak_slots = 4;
    cfg.tpak_describe = fake_describe;
    VeskarLauncherCSettings s{};
    std::snprintf(s.tpak_rom[1], sizeof s.tpak_rom[1], "/c/red.gb");
    auto m = model(cfg, &s);
    EXPECT_EQ(m->tpak_valid[1], 1);  // described at initialisation
    EXPECT_STREQ(m->tpak_info[1].title, "/c/red.gb");
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 1);  // flag 0 with a cartridge: on
    // The flag has three states: 0 is undecided and counts as on once a cartridge is set, 1 is on,
    // -1 is off. Turning off a slot with a cartridge must therefore store -1, because 0 would read
    // as on again.
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], -1);
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 0);
    launcher_model_toggle_tpak(m.get(), 0);  // an empty slot is switched on
    EXPECT_EQ(m->settings.tpak_enabled[0], 1);

    launcher_model_set_tpak_rom(m.get(), 2, "/c/blue.gb");
    // The name ASH can come only from a description made with a save path, so setting the save has
    // to describe the cartridge a second time.
    launcher_model_set_tpak_save(m.get(), 2, "/c/blue.sav");
    EXPECT_EQ(m->settings.tpak_enabled[2], 1);
    EXPECT_STREQ(m->tpak_info[2].trainer_name, "ASH");
    launcher_model_clear_tpak(m.get(), 2);
    EXPECT_STREQ(m->settings.tpak_rom[2], "");
    EXPECT_EQ(m->tpak_valid[2], 0);

    // A slot beyond the offered ones is ignored by every operation.
    const int calls = g_describe_calls;
    launcher_model_set_tpak_rom(m.get(), 5, "/c/x.gb");
    launcher_model_toggle_tpak(m.get(), 5);
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 5), 0);
    EXPECT_EQ(g_describe_calls, calls);
    // With one slot offered, index 1 is already out of range, so the limit follows the host's
    // number and not the size of the settings array.
    cfg.tpak_slots = 1;
    auto one = model(cfg);
    launcher_model_set_tpak_rom(one.get(), 1, "/c/x.gb");
    EXPECT_STREQ(one->settings.tpak_rom[1], "");
}

TEST(SaveFiles, ImportAndClearKeepABackup) {
    TempDir dir;
    const std::string save = dir / "game.srm";
    write_bytes(save, "old save");
    write_bytes(dir / "import.srm", "imported");
    VeskarLauncherCConfig cfg{};
    cfg.system_name = "SUPER NINTENDO";
    cfg.save_path = save.c_str();
    auto m = model(cfg);
    // The save being replaced is moved aside first: after the import, game.srm holds "imported"
    // and game.srm.bak holds "old save".
    launcher_model_import_sram(m.get(), (dir / "import.srm").c_str());
    EXPECT_EQ(read_bytes(save), "imported");
    EXPECT_EQ(read_bytes(save + ".bak"), "old save");
    // Clearing goes through the same backup, which keeps one generation: "imported" takes the
    // place of "old save" in the .bak file.
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(exists(save));
    EXPECT_EQ(read_bytes(save + ".bak"), "imported");
    launcher_model_import_sram(m.get(), (dir / "nothing.srm").c_str());  // nothing to import
    EXPECT_FALSE(exists(save));
    EXPECT_NE(std::strstr(m->error_text, "nothing.srm"), nullptr) << m->error_text;
}

TEST(Msu1, PatchOfferedForAMatchingRomAndWritten) {
    TempDir dir;
    const std::string rom = dir / "game.sfc";
    write_bytes(rom, "ABCDEFGH");
    // An IPS file with one record: offset 00 00 02, length 00 02, data "xy", then the end marker.
    // It overwrites bytes 2 and 3, turning ABCDEFGH into ABxyEFGH. The explicit length 5 is needed
    // because the literal starts with a zero byte, and a string built without it would be empty.
    write_bytes(dir / "msu1.ips", std::string("PATCH") + std::string("\0\0\x02\0\x02", 5) + "xy" + "EOF");
    VeskarLauncherCConfig cfg{};
    cfg.system_name = "SUPER NINTENDO";
    cfg.offer_msu1 = 1;
    const std::string patch_path = dir / "msu1.ips";
    cfg.msu1_patch_path = patch_path.c_str();
    // The offer depends on the image's CRC-32, so the expected value is computed over the same
    // eight bytes that were written as the ROM.
    cfg.expected_crc32 = tessui_crc32_compute("ABCDEFGH", 8);
    cfg.has_expected_crc32 = 1;
    auto m = model(cfg);
    EXPECT_EQ(launcher_model_set_rom(m.get(), rom.c_str()), 1);
    testing::internal::CaptureStdout();
    launcher_model_apply_msu1_patch(m.get());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string target = dir / "game.msu1.sfc";
    EXPECT_EQ(read_bytes(target), "ABxyEFGH");
    EXPECT_EQ(out, "launcher: wrote MSU-1 patched ROM: " + target + "\n");
    EXPECT_STREQ(launcher_model_rom_path(m.get()), target.c_str());
    EXPECT_EQ(m->msu1_offer_pending, 0);
    EXPECT_EQ(launcher_model_set_rom(m.get(), rom.c_str()), 0);  // not offered again

    // The patched file from the first part is still on disk, and a new model makes the offer all
    // the same. What silences the offer is therefore the answer the model remembers, whether that
    // was to apply or to skip.
    auto skip = model(cfg);
    EXPECT_EQ(launcher_model_set_rom(skip.get(), rom.c_str()), 1);
    launcher_model_skip_msu1_patch(skip.get());
    EXPECT_EQ(launcher_model_set_rom(skip.get(), rom.c_str()), 0);

    // A patch that is not IPS is reported and writes nothing.
    write_bytes(patch_path, "BPS1 is not for this");
    // Removes the result of the first part; if it stayed, the last check could not tell whether
    // the rejected patch had written something.
    fs::remove(target);
    auto bad = model(cfg, nullptr, rom.c_str());
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(bad.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + patch_path + ")\n");
    EXPECT_FALSE(exists(target));
}

TEST(SolarSensor, TextsAndClamps) {
    TempDir dir;
    VeskarLauncherCConfig cfg{};
    cfg.system_name = "GAME BOY ADVANCE";
    cfg.offer_solar = 1;
    auto m = model(cfg);
    launcher_model_set_solar_zip(m.get(), "  12345\t");
    EXPECT_STREQ(m->settings.solar_zip, "12345");
    // The order of the steps shows in the result: the leading space is trimmed first, then the
    // text is cut to 7 characters, which leaves the space after "United" in place.
    launcher_model_set_solar_country(m.get(), " United States ");
    EXPECT_STREQ(m->settings.solar_country, "United ");  // 7 characters
    launcher_model_set_solar_source(m.get(), 5);
    EXPECT_EQ(m->settings.solar_source, 1);
    launcher_model_set_solar_manual_step(m.get(), 12);
    EXPECT_EQ(m->settings.solar_manual_step, 8);
    // Here the limit works from below, 100 being raised to 300, while the source and the step
    // above are lowered to their maximum.
    launcher_model_set_solar_full_sun(m.get(), 100);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    cfg.offer_solar = 0;
    auto off = model(cfg);
    launcher_model_set_solar_zip(off.get(), "999");
    EXPECT_STREQ(off->settings.solar_zip, "");
}

TEST(Passwords, RecordInASaveFile) {
    TempDir dir;
    const std::string save = dir / "pw.sav";
    VeskarLauncherCConfig cfg{};
    cfg.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    cfg.password_save_path = save.c_str();
    auto m = model(cfg);
    launcher_model_password_commit(m.get(), "1234-5678-1234");
    const std::string file = read_bytes(save);
    // No save size is configured, so a new file gets 2048 bytes.
    ASSERT_EQ(file.size(), 2048u);
    // The tag is eight bytes including its final zero, so the length is given explicitly on the
    // expected side as well.
    EXPECT_EQ(file.substr(0, 8), std::string("QELPASS\0", 8));
    EXPECT_EQ(file[8], 1);
    EXPECT_STREQ(m->password_text, "1234-5678-1234");

    // Bad texts change nothing.
    for (const char* bad : {"1234-5678-123", "1234-5678-1239", "0234 5678 1234", "1234567812345"}) {
        // In order, these have eleven digits, a 9, a 0, and thirteen digits. The accepted
        // passwords in this test are twelve digits from 1 to 8, with or without regular
        // separators.
        launcher_model_password_commit(m.get(), bad);
        EXPECT_EQ(read_bytes(save), file) << bad;
        EXPECT_STREQ(m->password_text, "1234-5678-1234") << bad;
    }
    // A damaged check byte is not shown.
    std::string damaged = file;
    // Byte 21 is the last of the 22-byte record. One flipped bit must make the reload show
    // nothing, instead of a wrong password or the text shown before.
    damaged[21] ^= 1;
    write_bytes(save, damaged);
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "");

    // At an offset in a larger save, existing bytes kept.
    cfg.password_offset = 4096;
    // The configured size of 100 lies below the offset, so the end of the record decides the
    // file's length: 10 old bytes, 4086 zeros up to 4096, then 22 bytes, 4118 in all.
    cfg.password_save_size = 100;
    write_bytes(save, std::string(10, 'k'));
    auto off = model(cfg);
    // Blanks and tabs are accepted between and around the digits, and the stored password is shown
    // regrouped with hyphens.
    launcher_model_password_commit(off.get(), " 8888\t8888-1111 ");
    const std::string grown = read_bytes(save);
    ASSERT_EQ(grown.size(), 4096u + 22);
    EXPECT_EQ(grown.substr(0, 10), std::string(10, 'k'));
    EXPECT_EQ(grown.substr(10, 4086), std::string(4086, '\0'));
    EXPECT_STREQ(off->password_text, "8888-8888-1111");

    // A text file holds the password as its first line.
    VeskarLauncherCConfig text{};
    const std::string txt = dir / "pw.txt";
    text.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    // With a text path, the digit rule does not apply and no record is written. The newline
    // belongs to the file alone and is absent from the text shown.
    text.password_text_path = txt.c_str();
    auto t = model(text);
    launcher_model_password_commit(t.get(), "OPEN SESAME");
    EXPECT_EQ(read_bytes(txt), "OPEN SESAME\n");
    EXPECT_STREQ(t->password_text, "OPEN SESAME");
}

// Prepared ROM patches: only from a verified source, named by both SHA-1s
// in the cache directory, and checked against the expected result.
struct PatchFixture : testing::Test {
    // Members are built in this order and destroyed in reverse, so the directory exists before the
    // paths are formed and goes last.
    TempDir dir;
    std::string rom, patch, cache;
    std::string source = "ABCDEFGH";
    std::string result = "ABxyEFGH";
    VeskarLauncherCConfig cfg{};
    std::string sha1;
    const char* sha1_list[1];
    PatchFixture() {
        rom = dir / "game.sfc";
        patch = dir / "fix.ips";
        cache = dir / "cache";
        fs::create_directories(cache);
        write_bytes(rom, source);
        write_bytes(patch, std::string("PATCH") + std::string("\0\0\x02\0\x02", 5) + "xy" + "EOF");
        // The strings must have their final values before the record takes pointers to them;
        // assigning to sha1 or cache later could leave cfg pointing at freed memory.
        sha1 = sha1_hex(source);
        sha1_list[0] = sha1.c_str();
        cfg.system_name = "SUPER NINTENDO";
        cfg.offer_rom_patch = 1;
        cfg.patch_cache_dir = cache.c_str();
        cfg.sha1_list = sha1_list;
        cfg.sha1_count = 1;
    }
};

TEST_F(PatchFixture, PreparedCopyInTheCache) {
    auto m = model(cfg, nullptr, rom.c_str());
    // Switched off: Play goes on with the image as it is.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(m->patched_path, "");
    EXPECT_STREQ(m->settings.patched_source, rom.c_str());

    // Choosing a patch also switches patching on, so no separate toggle is needed before
    // preparing.
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    // The second half of the name is the hash of the patch file, not of the result. Another patch
    // for the same ROM therefore gets its own entry in the cache.
    const std::string cached = cache + "/" + sha1 + "-" + sha1_hex(read_bytes(patch)) + ".sfc";
    EXPECT_STREQ(m->patched_path, cached.c_str());
    EXPECT_EQ(read_bytes(cached), result);
    // The finished copy must be the outcome of a completed write, so no file with a temporary name
    // may remain beside it.
    for (const auto& e : std::filesystem::directory_iterator(cache))
        EXPECT_FALSE(psx_file_is_temp_name(e.path().filename().c_str())) << e.path();
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), cached.c_str());
    EXPECT_STREQ(m->patch_status, "Patch prepared and checksum-verified.");
    EXPECT_EQ(m->settings.patched_sha1, sha1_hex(result));
    char crc[9];
    // The padding keeps leading zeros, so the text is eight digits for any checksum, and nine
    // chars hold it with its terminator.
    std::snprintf(crc, sizeof crc, "%08x", tessui_crc32_compute(result.data(), result.size()));
    EXPECT_STREQ(m->settings.patched_crc32, crc);

    launcher_model_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->patched_path, "");
    // With the patch path gone, the toggle has nothing to switch on and says so, and the hash of
    // the earlier result must not survive the clearing.
    launcher_model_clear_rom_patch(m.get());
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->patch_status, "Select a patch file first.");
    EXPECT_STREQ(m->settings.patched_sha1, "");
}

TEST_F(PatchFixture, RefusalsNameTheReason) {
    struct Case {
        const char* what;
        std::function<void(VeskarLauncherCConfig&)> setup;
        const char* status;
    };
    // Static, so the lambda below can use it without a capture, and the pointer it puts in the
    // record stays valid. Forty letters have the shape of a SHA-1 but do not match the real
    // result.
    static const std::string other_release(40, 'a');
    const Case cases[] = {
        {"unverified source", [](VeskarLauncherCConfig& c) { c.sha1_count = 0; },
         "The source ROM must verify before applying a patch."},
        {"no cache directory", [](VeskarLauncherCConfig& c) { c.patch_cache_dir = nullptr; },
         "Patch file or cache directory is unavailable."},
        {"another patch release", [](VeskarLauncherCConfig& c) { c.patched_sha1 = other_release.c_str(); },
         "This executable was built for a different patch release."},
        {"cache directory missing", [this](VeskarLauncherCConfig&) { fs::remove_all(cache); },
         "Could not write the patched-ROM cache."},
    };
    for (const Case& c : cases) {
        // Every case edits its own copy of the record and finds the cache directory present again,
        // so no case depends on what an earlier one changed.
        VeskarLauncherCConfig k = cfg;
        fs::create_directories(cache);
        c.setup(k);
        auto m = model(k, nullptr, rom.c_str());
        launcher_model_set_rom_patch(m.get(), patch.c_str());
        EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0) << c.what;
        EXPECT_STREQ(m->patch_status, c.status) << c.what;
        EXPECT_STREQ(m->patched_path, "") << c.what;
    }
    auto m = model(cfg, nullptr, rom.c_str());
    // The last case has removed the cache directory, and it is not made again. Both refusals from
    // here on must thus be found while reading and applying the patch, before anything is written
    // to the cache.
    launcher_model_set_rom_patch(m.get(), (dir / "missing.ips").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status, "Could not read the source ROM or patch file.");
    write_bytes(patch, "PATCH");  // too short to hold a record or the end marker
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
}

}  // namespace
