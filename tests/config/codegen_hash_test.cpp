// The overlay code-generation key: golden values, order and repeat
// independence, and exactly the listed fields entering it.
#include <functional>

#include "config_fixture.h"

namespace {

using QuorvaneV4::overlay_codegen_config_hash;

// Settings appended to the minimal configuration, used both for a golden value and as the base of
// the mutation table. The table edits element 0 of the patch, signed_x_bound and keep lists, so
// each of those tables must stay here at least once. bias_sites must keep 80060000, because the
// "plain list repeat" row adds that address a second time and expects the same key. A change to a
// hashed value here also means working out the golden key again by hand.
const std::string kGolden =
    "mod_function_entry_funcs = [\"80020000\"]\nload_charge_batch = true\nhot_funcs = [\"80030000\", \"80010000\"]\n"
    "[[recompiler.patch]]\nid = \"p1\"\naddress = \"80010010\"\nexpected = \"24020001\"\nreplacement = \"24020002\"\n"
    "[widescreen]\nsprite_tag_funcs = [\"80040000\"]\nsprite_anchor_addr = \"800A0000\"\n"
    "[[widescreen.signed_x_bound]]\naddress = \"80050000\"\nexpected = \"3C01FFFF\"\n"
    "[widescreen.cull]\nbias_sites = [\"80060004\", \"80060000\"]\nguard_pixels = 16\n"
    "[[widescreen.cull.keep]]\naddress = \"80070000\"\nexpected = \"0043082B\"\nresult = 1\n"
    "[widescreen.bg2d]\ninit_func = \"80080000\"\n";

// Values worked out by hand from the key's definition, not by this code.
TEST_F(ConfigProject, GoldenValues) {
    EXPECT_EQ(overlay_codegen_config_hash(load(minimal())), 0xC15C8ED0u);
    // A default-constructed config gives the same key as the loaded minimal file, so nothing that
    // the minimal file has to set may enter the key.
    EXPECT_EQ(overlay_codegen_config_hash(GameConfig{}), 0xC15C8ED0u);
    EXPECT_EQ(overlay_codegen_config_hash(load(minimal(kGolden))), 0x950E650Cu);
}

TEST_F(ConfigProject, OrderOfListsAndTablesDoesNotMatter) {
    // Both texts hold the same two patches and the same two angle sites, so only the order of
    // entries differs, apart from the repeat in range_sites.
    const std::string a =
        "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"1\"\nreplacement = \"2\"\n"
        "[[recompiler.patch]]\nid = \"b\"\naddress = \"80010004\"\nexpected = \"3\"\nreplacement = \"4\"\n"
        "[widescreen.cull]\nrange_sites = [\"2\", \"1\"]\n"
        "[[widescreen.cull.angle]]\naddress = \"80020000\"\nexpected = \"24020001\"\n"
        "[[widescreen.cull.angle]]\naddress = \"80020004\"\nexpected = \"24020002\"\n";
    // The tables come in reverse order, and range_sites is 1, 2, 1 against 2, 1 above. The keys
    // match only if the list is reduced to its distinct values in a fixed order, here 1, 2 for
    // both.
    const std::string b =
        "[[recompiler.patch]]\nid = \"b\"\naddress = \"80010004\"\nexpected = \"3\"\nreplacement = \"4\"\n"
        "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"1\"\nreplacement = \"2\"\n"
        "[widescreen.cull]\nrange_sites = [\"1\", \"2\", \"1\"]\n"
        "[[widescreen.cull.angle]]\naddress = \"80020004\"\nexpected = \"24020002\"\n"
        "[[widescreen.cull.angle]]\naddress = \"80020000\"\nexpected = \"24020001\"\n";
    EXPECT_EQ(overlay_codegen_config_hash(load(minimal(a))), overlay_codegen_config_hash(load(minimal(b))));
}

// Mutations of the golden record and whether each one changes the key.
TEST_F(ConfigProject, ExactlyTheListedFieldsEnterTheKey) {
    // Loaded once, and the edits below work on the parsed struct, so they skip whatever the loader
    // does with the text. That is why the hot_funcs row can expect no change although the hot list
    // counts when it is read from a file, as the last test shows.
    const GameConfig base = load(minimal(kGolden));
    const uint32_t h0 = overlay_codegen_config_hash(base);
    const struct {
        const char* what;
        // True when the edited config must give a key other than h0. The two alias rows differ
        // here: moving a signed bound from 0x80050000 to 0x00050000 changes the key, while moving
        // a patch from 0x80010010 to 0x00010010 does not.
        bool changes;
        // An edit expected to change the key has to leave a value different from the golden one,
        // such as 17 guard pixels instead of 16, or expected ^= 1 turning 3C01FFFF into 3C01FFFE.
        std::function<void(GameConfig&)> edit;
    } cases[] = {
        // Hashed.
        {"sprite tag", true, [](GameConfig& c) { c.ws_sprite_tag_funcs.push_back(1); }},
        {"mod entry", true, [](GameConfig& c) { c.mod_function_entry_funcs = {}; }},
        {"each cull list", true, [](GameConfig& c) { c.ws_cull_branch_keep_sites = {4}; }},
        {"w immediates", true, [](GameConfig& c) { c.ws_cull_screen_w_imms = {320}; }},
        {"h immediates", true, [](GameConfig& c) { c.ws_cull_screen_h_imms.push_back(5); }},
        {"backdrop x", true, [](GameConfig& c) { c.ws_backdrop_x_sites = {8}; }},
        {"backdrop unsquash", true, [](GameConfig& c) { c.ws_backdrop_unsquash_funcs = {8}; }},
        {"auto screen x", true, [](GameConfig& c) { c.ws_cull_auto_screen_x = true; }},
        {"auto backdrop", true, [](GameConfig& c) { c.ws_cull_auto_backdrop = true; }},
        {"bg2d init", true, [](GameConfig& c) { c.ws_bg2d_init_func = 0; }},
        {"guard pixels", true, [](GameConfig& c) { c.ws_cull_guard_pixels = 17; }},
        {"activation guard", true, [](GameConfig& c) { c.ws_cull_activation_guard_pixels = 1; }},
        {"signed bound expected", true, [](GameConfig& c) { c.ws_signed_x_bound_sites[0].expected ^= 1; }},
        {"signed bound alias", true, [](GameConfig& c) { c.ws_signed_x_bound_sites[0].address = 0x00050000u; }},
        {"keep result", true, [](GameConfig& c) { c.ws_cull_keep_sites[0].result = 0; }},
        {"angle site", true, [](GameConfig& c) { c.ws_cull_angle_sites.push_back({0x80020000u, 0x24020001u}); }},
        {"cone site guard", true,
         [](GameConfig& c) { c.ws_aspect_cone_sites.push_back({4, 0x28410200u, 512, 0, 0, 0, 0, false}); }},
        {"cone forward", true, [](GameConfig& c) { c.ws_aspect_cone_forward_addr = 2; }},
        {"cone mask", true, [](GameConfig& c) { c.ws_aspect_cone_queue_type_masks[2] = 1; }},
        {"cone capacity", true, [](GameConfig& c) { c.ws_aspect_cone_queue_capacities[0] = 1; }},
        {"patch words", true, [](GameConfig& c) { c.recompiler_patches[0].replacement = 0; }},
        {"batch switch", true, [](GameConfig& c) { c.load_charge_batch = false; }},
        {"batch repeat", true, [](GameConfig& c) { c.load_charge_batch_funcs.push_back(0x80010000u); }},
        // Not hashed.
        {"patch alias", false, [](GameConfig& c) { c.recompiler_patches[0].address = 0x00010010u; }},
        {"patch id and note", false, [](GameConfig& c) { c.recompiler_patches[0].id = "x", c.recompiler_patches[0].note = "y"; }},
        {"hot funcs with a batch list", false, [](GameConfig& c) { c.hot_funcs = {1, 2, 3}; }},
        {"plain list repeat", false, [](GameConfig& c) { c.ws_cull_bias_sites.push_back(0x80060000u); }},
        {"dome", false, [](GameConfig& c) { c.ws_dome_call_sites = {1}; }},
        {"switches", false,
         [](GameConfig& c) { c.ws_full_2d = c.ws_native_wide = c.ws_offer = c.ws_hud_sprt_squash = !c.ws_offer; }},
        {"bg2d ring", false, [](GameConfig& c) { c.ws_bg2d_ring_cols = 128; }},
        {"anchor and state", false, [](GameConfig& c) { c.ws_sprite_anchor_addr = 1, c.ws_gameplay_state_values = {1}; }},
        {"paths and recompiler options", false,
         [](GameConfig& c) { c.seeds_path = "/x", c.recompiler_strict = false, c.out_stem = "z"; }},
        {"runtime", false, [](GameConfig& c) { c.runtime.idle_skip = true; }},
    };
    for (const auto& k : cases) {
        // A fresh copy for each row keeps edits from adding up, so a differing key can only come
        // from this row's edit.
        GameConfig c = base;
        k.edit(c);
        // Compares two booleans, so a failure shows only true or false; the row's label tells
        // which field it was. The loop goes on to the remaining rows after a failure.
        EXPECT_EQ(overlay_codegen_config_hash(c) != h0, k.changes) << k.what;
    }
}

// None of the three configs names a batch list, so the hot functions are the only functions given
// for the batch.
TEST_F(ConfigProject, BatchWithoutAListCountsTheHotFunctions) {
    const uint32_t a = overlay_codegen_config_hash(load(minimal("load_charge_batch = true\nhot_funcs = [\"1\"]\n")));
    const uint32_t b = overlay_codegen_config_hash(load(minimal("load_charge_batch = true\nhot_funcs = [\"2\"]\n")));
    // Keeps the hot list of b and turns only the switch off, so b and c can differ through the
    // switch alone, as a and b can through the hot list alone.
    const uint32_t c = overlay_codegen_config_hash(load(minimal("load_charge_batch = false\nhot_funcs = [\"2\"]\n")));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

}  // namespace
