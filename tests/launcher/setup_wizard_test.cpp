// The setup wizard: choosing and checking the medium (cartridge hashes, disc
// verdicts), the disc roster of a multi-disc game, the BIOS choice and its
// switch, the gates of the wizard and of Play, and the sidecar files.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_files.h"
#include "launcher_test_support.h"

namespace {

// Builds a fresh model for each check. Configuration changes made later in a test are tried by
// building another model, not by editing one already in use. A null `s` stands for no stored
// settings, and the default empty `media` starts the model without a medium.
std::unique_ptr<LauncherModel> model(const VeskarLauncherCConfig& cfg, const VeskarLauncherCSettings* s = nullptr,
                                     const char* media = "") {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &cfg, media);
    return m;
}

// Gives the expected digest as text: 20 digest bytes become 40 hex digits, and the 41st character
// holds the terminator that the conversion to std::string relies on.
std::string sha1_hex(const std::string& data) {
    u8 d[20];
    char hex[41];
    tessui_sha1_compute(data.data(), data.size(), d);
    tessui_sha1_hex(d, hex);
    return hex;
}

// ---- Fake host callbacks ----

VeskarLauncherCDiscVerify g_disc_answer;
// Result of the verifier call itself, kept apart from the verdict inside the answer. With 0 the
// fake leaves `*out` untouched, so a test can tell a failed call from a disc that was examined and
// turned down.
int g_disc_ok = 1;
int fake_disc_verify(const char*, VeskarLauncherCDiscVerify* out) {
    if (g_disc_ok) *out = g_disc_answer;
    return g_disc_ok;
}

// BIOS answers by path ("" is OpenBIOS); an unlisted path fails the call.
std::map<std::string, VeskarLauncherCBiosVerify> g_bios;
// The lookup turns `path` into a std::string, so it must not be null; OpenBIOS has to arrive as
// the empty string. On a failed call `*out` keeps whatever the caller had put there.
int fake_bios_verify(const char* path, VeskarLauncherCBiosVerify* out) {
    auto it = g_bios.find(path);
    if (it == g_bios.end()) return 0;
    *out = it->second;
    return 1;
}

// Builds one verifier answer with every other field zeroed. `ok` and `needs_rebuild` are
// independent: (1, 1) is a usable image that is not compiled in, (0, 0) an image that is neither
// usable nor rebuildable.
VeskarLauncherCBiosVerify bios(int ok, int needs_rebuild, const char* message = "") {
    VeskarLauncherCBiosVerify b{};
    b.ok = ok;
    b.needs_rebuild = needs_rebuild;
    std::snprintf(b.message, sizeof b.message, "%s", message);
    return b;
}

// Records what the host was asked to save. `media` grows only through fake_persist_setup and
// `discs` only through fake_persist_discs, so the two show which route was taken; `bios` grows by
// one on either route and serves as a count of saves.
struct Persisted {
    std::vector<std::string> media, bios;
    std::vector<std::vector<std::string>> discs;
};
int fake_persist_setup(void* user, const char* media, const char* bios_path) {
    auto* p = static_cast<Persisted*>(user);
    p->media.push_back(media);
    p->bios.push_back(bios_path);
    return 1;
}
// Copies the strings of the range [paths, paths + count) into a new vector, so the record stays
// valid after the caller's array is gone.
int fake_persist_discs(void* user, const char* const* paths, i32 count, const char* bios_path) {
    auto* p = static_cast<Persisted*>(user);
    p->discs.emplace_back(paths, paths + count);
    p->bios.push_back(bios_path);
    return 1;
}

// Stands in for the host's preparation step. The gates test needs only a non-null pointer here, to
// get past the blocker that reports the project or SDK as not found.
int fake_prepare(const char*, char*, size_t, char*, size_t) { return 0; }

// ---- Media ----

TEST(SetupMedia, CartridgeHeadersAreSkippedBeforeHashing) {
    TempDir dir;
    std::string body(1024 * 1024, '\0');
    // The step 31 is odd, so the low byte runs through all 256 values before repeating (7, 38, 69,
    // ...). Neighbouring bytes therefore differ, and an image shifted by one byte cannot hash like
    // this one.
    for (size_t i = 0; i < body.size(); ++i) body[i] = (char)(i * 31 + 7);
    // The body is 1,048,576 bytes, a multiple of 1024; the 512 extra bytes leave a remainder of
    // 512, the usual sign of a copier header.
    const std::string copier = std::string(512, 'H') + body;  // 1,049,088 bytes
    // A 16-byte iNES header: the 4-byte magic plus 12 filler bytes. The total size leaves a
    // remainder of 16 over 1024, so this header has to be recognised by its content and not by the
    // 512-byte rule.
    const std::string ines = std::string("NES\x1A", 4) + std::string(12, 'h') + body;
    write_bytes(dir / "game.smc", copier);
    write_bytes(dir / "game.nes", ines);
    write_bytes(dir / "plain.sfc", body);
    const u32 crc = tessui_crc32_compute(body.data(), body.size());
    u8 sha256[32];
    tessui_sha256_compute(body.data(), body.size(), sha256);
    std::string upper = sha1_hex(body);
    // Upper-case digits in the configured list must match whatever case the computed text has. The
    // cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = (char)std::toupper((unsigned char)c);
    // The matching text is the second entry, so a search that gave up after the first would fail.
    // The array holds a bare pointer into `upper`, which must stay alive and unchanged while the
    // list is used.
    const char* sha1_list[] = {"0000000000000000000000000000000000000000", upper.c_str()};
    // The list type is a pointer to rows of 32 bytes, so the address of a single digest serves as
    // a list of length one.
    const u8(*sha256_list)[32] = &sha256;

    VeskarLauncherCConfig cfg{};
    cfg.system_name = "SUPER NINTENDO";
    cfg.expected_crc32 = crc;
    cfg.has_expected_crc32 = 1;
    cfg.sha256_list = sha256_list;
    cfg.sha256_count = 1;
    cfg.sha1_list = sha1_list;
    cfg.sha1_count = 2;
    // All three files carry the same body, so one set of expected hashes must fit each of them
    // once the 512, 16 or 0 header bytes are dropped.
    for (const char* name : {"game.smc", "game.nes", "plain.sfc"}) {
        auto m = model(cfg, nullptr, (dir / name).c_str());
        EXPECT_EQ(m->crc_matched, 1) << name;
        EXPECT_EQ(m->sha256_matched, 1) << name;
        EXPECT_EQ(m->sha1_matched, 1) << name;
        EXPECT_EQ(m->media_sha1, sha1_hex(body)) << name;
        EXPECT_EQ(launcher_model_rom_verified(m.get()), 1) << name;
        EXPECT_EQ(launcher_model_can_launch(m.get()), 1) << name;
        EXPECT_STREQ(m->media_display_name, name);
    }
    auto m = model(cfg, nullptr, (dir / "game.smc").c_str());
    // 1,048,576 bytes make 1.00 MB, and eight bits to the byte make that 8 Mbit.
    EXPECT_STREQ(m->media_size_text, "1.00 MB (8 Mbit)");

    // A SHA-1 text longer than 40 digits does not match; another image
    // matches nothing, and Play waits for the checks.
    const std::string longer = upper + "0";
    // Swaps the pointer inside the array that `cfg` already refers to, so the next model sees a
    // text of 41 digits whose first 40 are right. A comparison limited to 40 characters would
    // wrongly accept it.
    sha1_list[1] = longer.c_str();
    write_bytes(dir / "other.sfc", body.substr(1));
    auto other = model(cfg, nullptr, (dir / "game.smc").c_str());
    EXPECT_EQ(other->sha1_matched, 0);
    // The file is still the right image for the CRC and the SHA-256; the failed SHA-1 list alone
    // is enough to hold Play back.
    EXPECT_EQ(launcher_model_can_launch(other.get()), 0);
    launcher_model_set_rom(other.get(), (dir / "other.sfc").c_str());
    EXPECT_EQ(other->crc_matched + other->sha256_matched, 0);
    EXPECT_EQ(launcher_model_rom_verified(other.get()), 0);

    // A missing file and no file at all.
    launcher_model_set_rom(other.get(), (dir / "gone.sfc").c_str());
    // A path to a missing file still counts as a chosen medium, so `has_media` stays 1 while the
    // size shows "--" and Play is off. Only a null path clears the choice, and the effective path
    // then reads as an empty string, not as null.
    EXPECT_STREQ(other->media_size_text, "--");
    EXPECT_EQ(other->has_media, 1);
    EXPECT_EQ(launcher_model_can_launch(other.get()), 0);
    launcher_model_set_rom(other.get(), nullptr);
    EXPECT_EQ(other->has_media, 0);
    EXPECT_STREQ(other->media_display_name, "(none)");
    EXPECT_STREQ(launcher_model_effective_rom_path(other.get()), "");
}

TEST(SetupMedia, DiscVerdicts) {
    TempDir dir;
    write_bytes(dir / "game.cue", "FILE");
    VeskarLauncherCConfig cfg = psx_setup();
    auto m = model(cfg, nullptr, (dir / "game.cue").c_str());
    // Without a verifier: a placeholder verdict that accepts the disc.
    EXPECT_STREQ(m->disc_check.serial, "UNKN-00000");
    EXPECT_STREQ(m->disc_check.region, "NTSC-U");
    EXPECT_EQ(m->disc_check.verdict, 1);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
    cfg.region = "PAL";
    // The placeholder takes its region from the configuration. The temporary model lives until the
    // comparison has finished, so reading a field of it here is valid.
    EXPECT_STREQ(model(cfg, nullptr, (dir / "game.cue").c_str())->disc_check.region, "PAL");

    cfg.disc_verify = fake_disc_verify;
    g_disc_answer = VeskarLauncherCDiscVerify{};
    std::snprintf(g_disc_answer.serial, sizeof g_disc_answer.serial, "SLUS-01234");
    std::snprintf(g_disc_answer.title, sizeof g_disc_answer.title, "Orrinvale");
    const struct {
        int call_ok, verdict, launch;
    } cases[] = {{1, 1, 1}, {1, 2, 1}, {1, 3, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        g_disc_ok = c.call_ok;
        g_disc_answer.verdict = c.verdict;
        auto v = model(cfg, nullptr, (dir / "game.cue").c_str());
        EXPECT_EQ(launcher_model_can_launch(v.get()), c.launch) << c.call_ok << " " << c.verdict;
        EXPECT_STREQ(v->disc_check.serial, c.call_ok ? "SLUS-01234" : "");
    }
    // The verifier's state is global and outlives the test, so it is put back to success for
    // whichever test runs next.
    g_disc_ok = 1;
}

// ---- Disc roster ----

struct Roster {
    // Owns the path strings that `entries` points into. The object must outlive the use of those
    // pointers and must not be copied, because a copy's entries would still point into the strings
    // of the original. No file is created for the three paths; tests that need one write it.
    std::string d1, d2, d3;
    VeskarLauncherCDiscRosterEntry entries[3];
    explicit Roster(const TempDir& dir)
        : d1(dir / "Foo (Disc 1).cue"), d2(dir / "Foo (Disc 2).cue"), d3(dir / "Foo (Disc 3).cue") {
        entries[0] = {1, nullptr, d1.c_str()};
        entries[1] = {2, "Second", d2.c_str()};
        entries[2] = {0, nullptr, d3.c_str()};
    }
};

TEST(DiscRoster, SelectionLabelsAndPaths) {
    TempDir dir;
    Roster r(dir);
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.disc_roster = r.entries;
    cfg.disc_count = 3;
    auto m = model(cfg);
    EXPECT_EQ(launcher_model_disc_count(m.get()), 3);
    // Without a medium or stored settings the first disc is selected. The ready count further down
    // is 0 because none of the three files has been written yet.
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 0);
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Second");
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "Disc 3");  // number 0: index + 1
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 3), "");
    EXPECT_EQ(launcher_model_disc_number(m.get(), 2), 3);
    // An index outside the roster gives number 0, as it gives an empty label above. Neither is an
    // error, so callers may probe with a bad index.
    EXPECT_EQ(launcher_model_disc_number(m.get(), -1), 0);
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 1), "Foo (Disc 2).cue");
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 0);

    // A file named like disc 2 selects disc 2, ignoring case and extension.
    write_bytes(dir / "elsewhere/foo (disc 2).bin", "x");
    launcher_model_set_rom(m.get(), (dir / "elsewhere/foo (disc 2).bin").c_str());
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
    // The setting stores the disc number, not the index: index 1 is stored as 2. The same holds
    // below for index 2, whose roster number 0 has been resolved to 3.
    EXPECT_EQ(m->settings.selected_disc_number, 2);
    EXPECT_EQ(launcher_model_disc_path(m.get(), 1), r.d2);  // the roster's path stays

    // A path that matches no disc becomes the selected disc's path.
    write_bytes(dir / "mine.cue", "x");
    launcher_model_set_rom(m.get(), (dir / "mine.cue").c_str());
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
    EXPECT_EQ(launcher_model_disc_path(m.get(), 1), dir / "mine.cue");
    EXPECT_EQ(launcher_model_disc_ready(m.get(), 1), 1);

    // Selecting a disc also makes its path the current medium, so the size text now describes disc
    // 3 instead of the file chosen before.
    launcher_model_select_disc(m.get(), 2);
    EXPECT_EQ(m->settings.selected_disc_number, 3);
    EXPECT_EQ(launcher_model_rom_path(m.get()), r.d3);
    EXPECT_STREQ(m->media_size_text, "--");  // disc 3 is not there
    write_bytes(r.d3, "x");
    // Setting the same path again makes the model look at the file anew. Because disc 2 (index) is
    // the selected one, the refresh reaches the medium's own fields as well.
    launcher_model_set_disc_path(m.get(), 2, r.d3.c_str());
    EXPECT_STRNE(m->media_size_text, "--");
    // Index 7 is outside the three discs, so the request is ignored and the selection stays where
    // it was.
    launcher_model_select_disc(m.get(), 7);
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 2);

    // Without a roster the selected index is -1, while label and path are empty strings and not
    // null, so they can be printed or compared directly.
    auto none = model(psx_setup());
    EXPECT_EQ(launcher_model_disc_selected(none.get()), -1);
    EXPECT_STREQ(launcher_model_disc_label(none.get(), 0), "");
    EXPECT_STREQ(launcher_model_disc_path(none.get(), 0), "");
}

TEST(DiscRoster, SiblingsFilledFromOneThatExists) {
    TempDir dir;
    write_bytes(dir / "g/Foo (Disc 1).cue", "1");
    write_bytes(dir / "g/Foo (Disc 2).cue", "2");
    write_bytes(dir / "g/Bar CD1.cue", "1");
    write_bytes(dir / "g/Bar CD2.cue", "2");
    write_bytes(dir / "g/Baz Disc 12.cue", "12");
    // Bait for the third case: replacing "Disc 1" by "Disc 2" without looking at the next
    // character would turn "Baz Disc 12" into "Baz Disc 22", a file that exists and would be
    // filled in wrongly.
    write_bytes(dir / "g/Baz Disc 22.cue", "22");
    const struct {
        const char* anchor;
        const char* expect;  // what disc 2 becomes, "" when nothing fits
    } cases[] = {
        {"g/Foo (Disc 1).cue", "g/Foo (Disc 2).cue"},
        {"g/Bar CD1.cue", "g/Bar CD2.cue"},
        {"g/Baz Disc 12.cue", ""},  // "Disc 1" followed by a digit is another number
    };
    for (const auto& c : cases) {
        const std::string anchor = dir / c.anchor, missing = dir / "nowhere/d2.cue";
        // Disc 1 is the anchor that exists, disc 2 points into a folder that does not. The entries
        // borrow the two strings declared just above, so those must live as long as the roster.
        const VeskarLauncherCDiscRosterEntry roster[] = {{1, nullptr, anchor.c_str()}, {2, nullptr, missing.c_str()}};
        VeskarLauncherCConfig cfg = psx_setup();
        cfg.disc_roster = roster;
        cfg.disc_count = 2;
        VeskarLauncherCSettings s{};
        // Disc 2, the missing one, is the selected disc, so a successful fill has to change the
        // current medium too and not just the roster path.
        s.selected_disc_number = 2;
        auto m = model(cfg, &s, missing.c_str());
        const i32 filled = launcher_model_autofill_sibling_discs(m.get());
        if (c.expect[0]) {
            EXPECT_EQ(filled, 1) << c.anchor;
            EXPECT_EQ(launcher_model_disc_path(m.get(), 1), dir / c.expect);
            EXPECT_EQ(launcher_model_rom_path(m.get()), dir / c.expect);  // the selected disc follows
            // Both discs count as ready: the anchor and the one just filled in.
            EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
        } else {
            EXPECT_EQ(filled, 0) << c.anchor;
            EXPECT_EQ(launcher_model_disc_path(m.get(), 1), missing);
        }
    }
}

// ---- BIOS ----

struct BiosHost {
    // Sets up a host with one BIOS of each kind: usable, usable after a rebuild, and unusable.
    // `cfg.setup_user` points at this object's own `persisted`, so the object must stay in place
    // while a model uses the configuration; a copy would record into the original.
    TempDir& dir;
    std::string retail, newer, broken;
    Persisted persisted;
    VeskarLauncherCConfig cfg = psx_setup();
    explicit BiosHost(TempDir& d) : dir(d) {
        retail = dir / "SCPH1001.BIN";
        newer = dir / "SCPH7502.BIN";
        broken = dir / "bad.bin";
        // The fake verifier answers by path and never reads the bytes. The files exist for the
        // checks without a verifier, where a path has to open.
        for (const auto& p : {retail, newer, broken}) write_bytes(p, std::string(16, 'b'));
        // The answer table is global, so entries left by an earlier test, under paths of its own
        // folder, are removed first.
        g_bios.clear();
        g_bios[""] = bios(1, 0);
        g_bios[retail] = bios(1, 0, "Retail BIOS verified.");
        g_bios[newer] = bios(1, 1);
        g_bios[broken] = bios(0, 0, "Not a BIOS image.");
        cfg.bios_selectable = 1;
        cfg.bios_verify = fake_bios_verify;
        cfg.persist_setup = fake_persist_setup;
        cfg.setup_user = &persisted;
    }
};

TEST(BiosChoice, StatusByVerifier) {
    TempDir dir;
    BiosHost host(dir);
    VeskarLauncherCSettings s{};
    auto m = model(host.cfg, &s);
    EXPECT_EQ(m->bios_ok, 1);
    // The fake's answer for OpenBIOS has no message, so this text is supplied by the model.
    EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
    const struct {
        std::string path;
        int ok, rebuild;
        const char* message;
    } cases[] = {
        {host.retail, 1, 0, "Retail BIOS verified."},
        {host.newer, 1, 1, ""},
        {host.broken, 0, 0, "Not a BIOS image."},
        {dir / "unlisted.bin", 0, 0, "BIOS verification failed."},
    };
    // One model runs through all rows, so each call must replace the flags and message of the row
    // before: the rebuild flag set by the second image has to be 0 again for the third. The last
    // path is not in the table, the verifier call fails, and the model supplies its own text.
    for (const auto& c : cases) {
        launcher_model_set_bios_path(m.get(), c.path.c_str());
        EXPECT_EQ(m->bios_ok, c.ok) << c.path;
        EXPECT_EQ(m->bios_needs_rebuild, c.rebuild) << c.path;
        EXPECT_STREQ(m->bios_message, c.message) << c.path;
    }
    // Without a verifier a path only has to open; the path is stored in its
    // canonical form.
    host.cfg.bios_verify = nullptr;
    // A new model is built because the configuration has changed; the one above was set up with
    // the verifier.
    auto plain = model(host.cfg, &s);
    launcher_model_set_bios_path(plain.get(), (dir.path.string() + "/./SCPH1001.BIN").c_str());
    EXPECT_STREQ(plain->settings.bios_path, host.retail.c_str());
    EXPECT_EQ(plain->bios_ok, 1);
    launcher_model_set_bios_path(plain.get(), (dir / "missing.bin").c_str());
    EXPECT_EQ(plain->bios_ok, 0);
    EXPECT_STREQ(plain->bios_message, "BIOS file not found.");
    // No BIOS choice offered: always fine.
    host.cfg.bios_selectable = 0;
    EXPECT_EQ(model(host.cfg, &s)->bios_ok, 1);
}

// launcher_model_request_bios_path has four outcomes: nothing when the BIOS is already in use, an
// immediate and saved switch, a pending switch awaiting confirmation, or just a message. The
// length of `host.persisted.bios` shows which requests were really saved.
TEST(BiosChoice, RequestsAndTheSwitchConfirmation) {
    TempDir dir;
    BiosHost host(dir);
    VeskarLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", host.retail.c_str());
    auto m = model(host.cfg, &s);

    launcher_model_request_bios_path(m.get(), host.retail.c_str());  // already in use
    EXPECT_TRUE(host.persisted.bios.empty());
    launcher_model_request_bios_path(m.get(), "");
    EXPECT_STREQ(m->settings.bios_path, "");
    ASSERT_EQ(host.persisted.bios.size(), 1u);
    EXPECT_EQ(host.persisted.bios.back(), "");
    // Null means the same as the empty string. OpenBIOS is already in use, so nothing is saved and
    // the count stays at 1.
    launcher_model_request_bios_path(m.get(), nullptr);  // OpenBIOS while in use
    EXPECT_EQ(host.persisted.bios.size(), 1u);

    // A BIOS this build lacks, chosen outside the wizard: the confirmation
    // opens and the current BIOS stays until it is accepted.
    launcher_model_request_bios_path(m.get(), host.newer.c_str());
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->settings.bios_path, "");
    // The candidate waits in `bios_pending_path`, apart from the settings, so cancelling only has
    // to drop it. The verifier gave no message for this image; the explanation checked next comes
    // from the model.
    EXPECT_STREQ(m->bios_pending_path, host.newer.c_str());
    EXPECT_STREQ(m->bios_message,
                 "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                 "OpenBIOS).");
    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->bios_pending_path, "");
    EXPECT_STREQ(m->settings.bios_path, "");

    // Accepting without the setup host cannot rebuild: the switch reverts.
    launcher_model_request_bios_path(m.get(), host.newer.c_str());
    // The BIOS in use before the request was OpenBIOS, so reverting leaves the path empty. The
    // revert is used up at once and must not stay armed for a later job.
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(m->bios_revert_armed, 0);

    // An image that is neither usable nor rebuildable: only the message.
    launcher_model_request_bios_path(m.get(), host.broken.c_str());
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_STREQ(m->bios_message, "Not a BIOS image.");
    EXPECT_EQ(m->bios_confirm_open, 0);
    // A failing verifier call counts as a rebuild candidate for a retail path.
    launcher_model_request_bios_path(m.get(), (dir / "unlisted.bin").c_str());
    // Unlike the rejected image above, where the call succeeded and said no, here the call itself
    // failed. Nothing is known about the image, so the user may still choose a rebuild.
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->bios_message, "BIOS verification failed.");
}

TEST(BiosChoice, InsideTheWizardTheSwitchIsImmediateAndRevertible) {
    TempDir dir;
    BiosHost host(dir);
    host.cfg.codegen_host = 1;
    host.cfg.setup_required = 1;
    VeskarLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", host.retail.c_str());
    auto m = model(host.cfg, &s);
    // Everything below depends on the wizard being open; with it closed, the request would go to
    // the confirmation instead of switching at once.
    ASSERT_EQ(m->wizard_open, 1);
    launcher_model_request_bios_path(m.get(), host.newer.c_str());
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->settings.bios_path, host.newer.c_str());
    // The switch has already happened, so the former path is kept to go back to, here the retail
    // image from the settings.
    EXPECT_EQ(m->bios_revert_armed, 1);
    EXPECT_STREQ(m->bios_revert_path, host.retail.c_str());
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 1);
    // The gates name what is missing, in order.
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()),
                 "Generate is unavailable (project/SDK not found)");
    // The model already exists, so the callback goes straight into its host table. That alone
    // removes the first blocker and brings up the next one, the missing disc.
    m->host.prepare_disc = fake_prepare;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Select a disc image first");
    write_bytes(dir / "game.cue", "x");
    launcher_model_set_rom(m.get(), (dir / "game.cue").c_str());
    // Null means that nothing blocks; any other result is the text to show.
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
    EXPECT_EQ(launcher_model_can_start_bios_regen(m.get()), 1);
    m->disc_check.verdict = 3;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Disc image not accepted");
    // Verdict 3 is still in place, yet the running job is what gets reported: the job is checked
    // before the disc.
    m->job_running = 1;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
    m->job_running = 0;
    m->disc_check.verdict = 1;
    // A BIOS that needs a rebuild blocks Play and asks what to do.
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);  // it is usable, only not compiled in
    launcher_model_bios_play_prompt(m.get());
    EXPECT_EQ(m->bios_play_prompt_open, 1);
    // Choosing OpenBIOS closes the prompt, drops the retail path and disarms the revert, so no
    // later step can bring the retail path back.
    launcher_model_bios_play_use_openbios(m.get());
    EXPECT_EQ(m->bios_play_prompt_open, 0);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(m->bios_revert_armed, 0);
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 0);
}

// ---- Gates ----

TEST(SetupGates, FinishSetupAndPlay) {
    TempDir dir;
    write_bytes(dir / "game.cue", "x");
    const std::string game = dir / "game.cue";
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.codegen_host = 1;
    cfg.disc_verify = fake_disc_verify;
    g_disc_ok = 1;
    g_disc_answer = VeskarLauncherCDiscVerify{};
    g_disc_answer.verdict = 1;
    // `setup` alters a copy of the configuration, and `media` is a file stem: "game" exists,
    // "gone" does not, and the empty string means no disc. `finish` and `launch` are separate
    // because the two gates disagree in several rows.
    struct Case {
        const char* what;
        std::function<void(VeskarLauncherCConfig&)> setup;
        const char* media;
        int finish, launch;
    };
    const Case cases[] = {
        {"accepted disc", [](VeskarLauncherCConfig&) {}, "game", 1, 1},
        {"no disc", [](VeskarLauncherCConfig&) {}, "", 0, 0},
        {"missing disc: the wizard lets it pass, Play does not", [](VeskarLauncherCConfig&) {}, "gone", 1, 0},
        {"rejected disc", [](VeskarLauncherCConfig&) { g_disc_answer.verdict = 3; }, "game", 0, 0},
        {"generation still required", [](VeskarLauncherCConfig& c) { c.generation_required = 1; }, "game", 0, 1},
        {"netplay needs the disc's netplay flag",
         [](VeskarLauncherCConfig& c) {
             // Static because the configuration keeps only a pointer to it, and the model is built
             // after this lambda has returned.
             static VeskarLauncherCNetplayCallbacks t{};
             c.netplay_enabled = 1;
             c.netplay = &t;
         },
         "game", 0, 1},
        {"patches offered, none chosen", [](VeskarLauncherCConfig& c) { c.offer_rom_patch = 1; }, "game", 1, 1},
    };
    for (const Case& c : cases) {
        VeskarLauncherCConfig k = cfg;
        // The verdict is global, unlike the copied configuration, so it is reset for each row.
        // This must come before `c.setup`, which sets it to 3 for the rejected disc.
        g_disc_answer.verdict = 1;
        c.setup(k);
        const std::string media = c.media[0] ? dir / (std::string(c.media) + ".cue") : "";
        auto m = model(k, nullptr, media.c_str());
        EXPECT_EQ(launcher_model_can_finish_setup(m.get()), c.finish) << c.what;
        EXPECT_EQ(launcher_model_can_launch(m.get()), c.launch) << c.what;
    }
    // The wizard opened for a missing disc closes once setup can finish.
    auto m = model(cfg, nullptr, "");
    EXPECT_EQ(m->wizard_open, 1);
    // Plants an old error so that a successful finish can be seen to clear it. The first attempt
    // below has no disc and must leave the wizard open.
    std::snprintf(m->error_text, sizeof m->error_text, "old");
    launcher_model_finish_setup(m.get());
    EXPECT_EQ(m->wizard_open, 1);
    launcher_model_set_rom(m.get(), game.c_str());
    launcher_model_finish_setup(m.get());
    EXPECT_EQ(m->wizard_open, 0);
    EXPECT_STREQ(m->error_text, "");
    m->job_running = 1;
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);
    m->job_running = 0;
    // Netplay disc check: verdict 1 with the netplay flag and a title.
    EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 0);  // no netplay
    // The fields are set by hand to reach the check step by step. The fake verifier already gave
    // verdict 1, but the title and the netplay flag were still empty.
    m->netplay_available = 1;
    m->disc_check.netplay_ok = 1;
    std::snprintf(m->disc_check.title, sizeof m->disc_check.title, "Orrinvale");
    EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 1);
    // Verdict 2 is enough to play alone, as the disc verdict test shows, but not for netplay,
    // which accepts only 1.
    m->disc_check.verdict = 2;
    EXPECT_EQ(launcher_model_netplay_disc_ok(m.get()), 0);
}

TEST(SetupGates, SelectedPatchMustHaveAFile) {
    TempDir dir;
    write_bytes(dir / "game.sfc", "rom");
    VeskarLauncherCConfig cfg{};
    cfg.system_name = "SUPER NINTENDO";
    cfg.offer_rom_patch = 1;
    auto m = model(cfg, nullptr, (dir / "game.sfc").c_str());
    EXPECT_EQ(launcher_model_can_launch(m.get()), 1);  // no checks configured
    // Offering patches blocks nothing; switching one on without a file does. The gate reads the
    // current settings at each call, so no refresh is needed after this change.
    m->settings.rom_patch_enabled = 1;
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
}

// ---- Sidecars ----

TEST(Sidecars, ContentsFollowTheChoices) {
    TempDir dir;
    write_bytes(dir / "d1.cue", "1");
    // d2.cue is never written, yet it must appear in the list: the sidecar records the whole set,
    // whether or not each file is there.
    const std::string d1 = dir / "d1.cue", d2 = dir / "d2.cue";
    const VeskarLauncherCDiscRosterEntry roster[] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
    Persisted persisted;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.disc_roster = roster;
    cfg.disc_count = 2;
    cfg.bios_selectable = 1;
    // Both callbacks are installed to show which one is chosen: with a roster the whole list goes
    // to `persist_discs` and `persist_setup` is not called.
    cfg.persist_discs = fake_persist_discs;
    cfg.persist_setup = fake_persist_setup;
    cfg.setup_user = &persisted;
    VeskarLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "/b/SCPH1001.BIN");
    auto m = model(cfg, &s, d1.c_str());
    EXPECT_EQ(lm_persist_setup_sidecars(m.get()), 1);
    for (const std::string& where : {dir.path.string(), (dir.path / "exe").string()}) {
        EXPECT_EQ(read_bytes(where + "/rom.cfg"), d1 + "\n");
        EXPECT_EQ(read_bytes(where + "/disc.cfg"), d1 + "\n" + d2 + "\n");  // every disc of the set
        EXPECT_EQ(read_bytes(where + "/bios.cfg"), "/b/SCPH1001.BIN\n");
    }
    ASSERT_EQ(persisted.discs.size(), 1u);
    EXPECT_EQ(persisted.discs[0], (std::vector<std::string>{d1, d2}));
    EXPECT_TRUE(persisted.media.empty());
    EXPECT_STREQ(m->error_text, "");

    // OpenBIOS and no medium: the files go away; one disc: one line.
    launcher_model_set_bios_path(m.get(), "");
    // No explicit save comes before this check: changing the BIOS path updates the sidecars by
    // itself.
    EXPECT_FALSE(exists(dir / "bios.cfg"));
    // `disc_count` is still 2; the null roster alone makes this a single-disc game. The medium now
    // goes to `persist_setup`, and disc.cfg shrinks to one line.
    cfg.disc_roster = nullptr;
    auto single = model(cfg, &s, d1.c_str());
    lm_persist_setup_sidecars(single.get());
    EXPECT_EQ(read_bytes(dir / "disc.cfg"), d1 + "\n");
    EXPECT_EQ(persisted.media.back(), d1);
    launcher_model_set_rom(single.get(), "");
    lm_persist_setup_sidecars(single.get());
    EXPECT_FALSE(exists(dir / "rom.cfg"));
    EXPECT_FALSE(exists(dir / "disc.cfg"));
}

TEST(Sidecars, AFailedWriteIsReported) {
    TempDir dir;
    write_bytes(dir / "game.cue", "x");
    auto m = model(psx_setup(), nullptr, (dir / "game.cue").c_str());
    // The executable's directory cannot take files: its name is a file.
    fs::remove_all(dir / "exe");
    write_bytes(dir / "exe", "not a directory");
    // Capturing has to start before the save, since the failed write is also reported on stderr.
    // That report names the file, while the text for the user names the folder.
    testing::internal::CaptureStderr();
    lm_persist_setup_sidecars(m.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(m->error_text).find("Could not save"), std::string::npos) << m->error_text;
    EXPECT_NE(std::string(m->error_text).find("/exe"), std::string::npos) << m->error_text;
    EXPECT_NE(err.find("rom.cfg"), std::string::npos);
    EXPECT_EQ(read_bytes(dir / "rom.cfg"), dir / "game.cue" + "\n");  // the other places are written
}

}  // namespace
