// Save-state slots: their files and directories, the legacy move, thumbnails,
// and the queued save and load as the interrupt check point carries them out.
#include <gtest/gtest.h>

#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/memory.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/exec/scheduler.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state/state_digest.h"
#include "state/state_netplay_hooks.h"
#include "state_test_machine.h"
#include "runtime/core/file_write.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"

using namespace statetest;
namespace fs = std::filesystem;

namespace {

// Checks save-state slots from end to end: where their files live, how a queued save or load is
// carried out at the next poll, and what is refused with which message. A request only queues
// work; the poll does it, then reports through the hooks, the status calls and the printed lines,
// and a successful load leaves by a long jump that the fixture catches. Tests of a refused load
// take an image of the machine first and compare it afterwards. The fixture gives each test its
// own directory and a clock that moves only when told to, and hands back the module's hooks and
// clock at the end.
struct Notice {
    int is_load;
    u32 slot;
    int ok;
};
// Notices stay in the order they came. The result is kept as a number because a save has a third
// outcome beside 0 and 1: saved, but without its thumbnail.
std::vector<Notice> g_notices;
int g_loaded_calls = 0;
void on_notify(int is_load, u32 slot, int ok) { g_notices.push_back({is_load, slot, ok}); }
void on_loaded() { ++g_loaded_calls; }

// The module's time in milliseconds. A test sets it directly, so a wait of two seconds takes no
// real time.
double g_now = 0;
double fake_clock() { return g_now; }

// Files this process writes may not grow past bytes while it lives; a write
// beyond fails with EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit {
    rlimit saved{};
    struct sigaction old_action{};
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // The signal is ignored before the limit drops; its default action would end the whole
        // test process at the first write that is too long.
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action);
        rlimit low = saved;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() {
        // The limit goes back up before the old signal action returns, so no write can meet the
        // low limit with the default action in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old_action, nullptr);
    }
};

struct Savestate : testing::Test {
    std::string root;
    CPUState cpu{};
    void SetUp() override {
        root = temp_dir("savestate");
        savestate_reset_for_tests();
        const PsxSavestateFrontendHooks hooks = {on_notify, on_loaded, nullptr};
        savestate_frontend_hooks_install(&hooks);
        g_notices.clear();
        g_loaded_calls = 0;
        g_now = 0;
        // Installed after the reset and with the time at 0, so that waits are measured from a
        // known start.
        savestate_set_clock(fake_clock);
        machine_reset(cpu, 1);
        psx_irq_clear_resume_latches();
    }
    void TearDown() override {
        savestate_set_clock(nullptr);
        savestate_frontend_hooks_install(nullptr);
        savestate_reset_for_tests();
        // The disc scope is set back here by its own call, since one test sets it to 2 and the
        // scope changes every slot's file name.
        savestate_set_disc_scope(0);
        fs::remove_all(root);
    }
    // The token names the directory under the root that holds the slot files, as openbios does by
    // default.
    void configure(const char* token = "openbios") { savestate_configure(root.c_str(), kBios, kEntry, token, kBios); }
    // An empty string stands for a refusal: no configuration yet, or a slot out of range.
    std::string slot_path(int slot) {
        char p[1024];
        return savestate_slot_path(slot, p, sizeof p) ? p : "";
    }
    // Polls as the check point does inside a running loop; true when the
    // poll left through the scheduler's resume escape.
    bool poll_in_run_loop(u32 hint) {
        g_in_scheduler_run = 1;
        // setjmp gives 0 at first and the poll runs; a load that resumes comes back here with a
        // non-zero value. The flag for a top-level resume is not cleared in this helper, so a test
        // that expects a resume clears it itself.
        const bool escaped = setjmp(g_scheduler_jmpbuf) != 0;
        if (!escaped) savestate_poll(&cpu, hint);
        g_in_scheduler_run = 0;
        return escaped;
    }
};

TEST_F(Savestate, SlotFilesLiveInTheBiosDirectoryWithTheDiscToken) {
    EXPECT_EQ(slot_path(0), "") << "not configured";
    configure();
    EXPECT_EQ(slot_path(3), root + "/openbios/state_80010000_slot03.pst");
    EXPECT_TRUE(fs::is_directory(root + "/openbios"));
    EXPECT_TRUE(fs::exists(root + "/.pst_bios_isolated"));
    // Slots run from 0 to 11, so these are the nearest values outside. The calls refuse them
    // without printing, while writing a slot directly names the failure.
    for (int bad : {12, -1}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(slot_path(bad), "");
        EXPECT_EQ(savestate_request_save(bad), 0);
        EXPECT_EQ(savestate_request_load(bad), 0);
        EXPECT_EQ(savestate_slot_exists(bad), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << bad;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_write_slot(12, "x", 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("savestate: write_slot=12 failed (not configured / bad slot)"),
              std::string::npos);

    // A disc token: files without one are not found and are reported once.
    std::ofstream(root + "/openbios/state_80010000_slot00.pst") << "old";
    // Scope 2 adds disc2 to the file name. The slot 0 file written just above lacks it, so the
    // slot counts as empty and the file is only reported.
    savestate_set_disc_scope(2);
    testing::internal::CaptureStdout();
    configure();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quorvane: 1 savestate(s) in " + root + "/openbios predate per-disc naming"), std::string::npos)
        << out;
    EXPECT_EQ(slot_path(0), root + "/openbios/state_80010000_disc2_slot00.pst");
    EXPECT_EQ(savestate_slot_exists(0), 0);
}

TEST_F(Savestate, LegacySlotFilesMoveOnceIntoTheirBiosDirectory) {
    // The head of a container is three 32-bit words, magic, version and BIOS, 12 bytes in all. The
    // words after it do not matter to the move.
    auto container_head = [](u32 version, u32 bios) {
        std::string s(12, '\0');
        const u32 w[3] = {BOOT_STATE_MAGIC, version, bios};
        std::memcpy(s.data(), w, 12);
        return s + "rest";
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* lands;  // null: stays in the root
    } files[] = {
        {"state_80010000_slot00.pst", container_head(5, kBios), "openbios"},
        {"state_80010000_slot01.pst", container_head(5, 0x1111u), "scph1001"},
        {"state_ABC_slot02.pst", container_head(4, kBios), "scph1001"},
        {"state_80010000_slot03.pst", "ab", "scph1001"},
        {"state_80010000_slot4.pst", container_head(5, kBios), nullptr},
        {"state_800100000_slot05.pst", container_head(5, kBios), nullptr},
        {"notes.txt", "x", nullptr},
    };
    // Only a version 5 head with this BIOS lands in openbios. Another BIOS, version 4 and a file
    // of two bytes, too short for a head, all land in scph1001. A slot number of one digit or an
    // entry of nine digits does not match the name pattern, so those files stay.
    for (const auto& f : files) std::ofstream(root + "/" + f.name, std::ios::binary) << f.bytes;
    testing::internal::CaptureStdout();
    configure();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("migrated 4 legacy .pst (skipped 0) under " + root),
              std::string::npos);
    for (const auto& f : files) {
        const std::string at = f.lands ? root + "/" + f.lands + "/" + f.name : root + "/" + f.name;
        EXPECT_TRUE(fs::exists(at)) << at;
    }
    // With the marker present nothing moves again.
    std::ofstream(root + "/state_80010000_slot06.pst") << container_head(5, kBios);
    // Another token does not bring the move back: the marker stands in the root and covers all the
    // BIOS directories.
    configure("scph1001");
    EXPECT_TRUE(fs::exists(root + "/state_80010000_slot06.pst"));
}

TEST_F(Savestate, SaveWritesTheSlotAndItsThumbnailAndALoadResumesThere) {
    configure();
    // The request only queues the save, and it counts as pending until the poll below.
    ASSERT_EQ(savestate_request_save(2), 1);
    EXPECT_EQ(savestate_pending(), 1);
    testing::internal::CaptureStdout();
    // A save returns normally from the poll, so there is no escape. The hint becomes the address
    // stored in the slot.
    EXPECT_FALSE(poll_in_run_loop(0x80010040u));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: SAVED slot 2 @ pc=0x80010040 -> " + slot_path(2)), std::string::npos) << out;
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_last_save_pc(), 0x80010040u);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].is_load, 0);
    EXPECT_EQ(g_notices[0].ok, 1);
    EXPECT_TRUE(savestate_slot_exists(2));
    std::vector<u32> thumb(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    EXPECT_EQ(savestate_read_thumb(2, thumb.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 1);
    // The size asked for must match exactly; one pixel less in width is refused, not cropped.
    EXPECT_EQ(savestate_read_thumb(2, thumb.data(), 127, SAVESTATE_THUMB_H), 0);
    for (u32 p : thumb) ASSERT_EQ(p >> 24, 0xFFu);
    char json[160];
    savestate_status_json(json, sizeof json);
    // The text is a run of JSON members without braces around them.
    EXPECT_STREQ(json, "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":2");

    // The saved machine, resumed at the saved address.
    CPUState saved = cpu;
    // The slot holds the hint as its pc and not the record's own, so the expected image needs the
    // same change before the comparison.
    saved.pc = 0x80010040u;
    const std::vector<u8> image = machine_image(saved);
    // A different machine, so that the image can only match again if the load really restored it.
    machine_reset(cpu, 9);
    ASSERT_EQ(savestate_request_load(2), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A load takes its address from the slot, so a hint of 0 does no harm here.
    EXPECT_TRUE(poll_in_run_loop(0));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("savestate: LOADED slot 2 -> resuming pc=0x80010040"),
              std::string::npos);
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RESUME_AT);
    EXPECT_EQ(g_sched_escape.resume_pc, 0x80010040u);
    EXPECT_EQ(machine_image(cpu), image);
    // Taking the flag also clears it, hence 1 and then 0.
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(savestate_take_load_completed(), 0);
    EXPECT_EQ(g_loaded_calls, 1);
    g_sched_top_level_resume = 0;
}

// A slot that cannot be written names the file and the system's reason.
TEST_F(Savestate, AFailedWriteNamesTheFileAndTheReason) {
    configure();
    fs::remove_all(root + "/openbios");
    // With a plain file in place of the directory, opening anything below it fails with "Not a
    // directory", even for a user whom permissions would not stop.
    std::ofstream(root + "/openbios") << "a file where the directory was";
    ASSERT_EQ(savestate_request_save(4), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    poll_in_run_loop(0x80010040u);
    const std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: SAVE FAILED slot 4 @ pc=0x80010040 -> " + slot_path(4)), std::string::npos) << out;
    EXPECT_NE(err.find("savestate: cannot write " + slot_path(4) + ": Not a directory"), std::string::npos) << err;
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].ok, 0);
}

// A thumbnail that cannot be written is named as a slot is; the slot itself
// is saved, and the front end is told that its thumbnail is missing.
TEST_F(Savestate, AThumbnailThatCannotBeWrittenIsNamedAndTheSlotStays) {
    configure();
    std::string thumb = slot_path(4);
    thumb.replace(thumb.size() - 4, 4, ".thumb");
    // A directory at the thumbnail's own path makes the write fail, and the entry inside keeps it
    // from being removed as an empty one.
    fs::create_directories(thumb + "/in-the-way");
    ASSERT_EQ(savestate_request_save(4), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    poll_in_run_loop(0x80010040u);
    const std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: SAVED slot 4 @ pc=0x80010040 -> " + slot_path(4)), std::string::npos) << out;
    EXPECT_NE(err.find("savestate: cannot write " + thumb + ": Is a directory"), std::string::npos) << err;
    EXPECT_TRUE(savestate_slot_exists(4));
    ASSERT_EQ(g_notices.size(), 1u);
    // The notice carries the third outcome, while the status text still gives last_ok as 1,
    // because the slot itself was written.
    EXPECT_EQ(g_notices[0].ok, SAVESTATE_SAVED_NO_THUMB);
    char json[160];
    savestate_status_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"last_ok\":1"), std::string::npos) << json;
}

// A slot saved anew whose picture cannot be written keeps no picture of the
// save before: the menu shows the new state without one, never with the old.
// The files may grow to one byte short of a thumbnail (a full disk or quota
// between the two writes), and a blank machine's state is smaller than that.
TEST_F(Savestate, AThumbnailThatCannotBeWrittenLeavesNoOlderOne) {
    configure();
    // RAM, sound RAM and video memory are all cleared, since any of them left filled would make
    // the state too large for the limit used later.
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    std::memset(spu_get_ram_ptr(), 0, spu_get_ram_bytes());
    const std::vector<u16> black(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    gr_vram_transfer_in(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, black.data());
    std::string thumb = slot_path(5);
    thumb.replace(thumb.size() - 4, 4, ".thumb");
    ASSERT_EQ(savestate_request_save(5), 1);
    testing::internal::CaptureStdout();
    // This first save runs without a limit and leaves both a slot and a picture, the older one
    // that must be gone at the end.
    poll_in_run_loop(0x80010040u);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fs::exists(thumb));
    const std::vector<u8> before = file_bytes(slot_path(5));
    ASSERT_LT(before.size(), (size_t)SAVESTATE_THUMB_BYTES - 1) << "the state must fit under the limit below";

    // Changing 64 bytes is enough to tell the two slot files apart and keeps the state small.
    std::memset(memory_get_ram_ptr(), 0x5A, 64);  // the new save differs
    ASSERT_EQ(savestate_request_save(5), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // The limit sits between the two sizes: the slot fits, and the thumbnail is one byte too
        // long. The block ends it straight after the poll.
        FileSizeLimit limit(SAVESTATE_THUMB_BYTES - 1);
        poll_in_run_loop(0x80010040u);
    }
    const std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: SAVED slot 5 @ pc=0x80010040 -> " + slot_path(5)), std::string::npos) << out;
    EXPECT_NE(err.find("savestate: cannot write " + thumb + ": File too large"), std::string::npos) << err;
    EXPECT_NE(file_bytes(slot_path(5)), before) << "the new state is the slot";
    EXPECT_FALSE(fs::exists(thumb)) << "the older picture is gone";
    std::vector<u32> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    EXPECT_EQ(savestate_read_thumb(5, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 0);
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[1].ok, SAVESTATE_SAVED_NO_THUMB);
}

TEST_F(Savestate, AStateOfAnotherBiosIsRefusedWithTheMachineUntouched) {
    configure();
    // Written past the slot calls, with a BIOS value one higher than the configured one, so the
    // file is sound and differs in that field alone.
    ASSERT_EQ(boot_state_save(&cpu, kBios + 1, kEntry, slot_path(0).c_str()), 1);
    machine_reset(cpu, 4);
    const std::vector<u8> before = machine_image(cpu);
    // The request is accepted, because the file's contents are judged at the poll and not here.
    ASSERT_EQ(savestate_request_load(0), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_in_run_loop(0x80010000u));
    const std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("boot_state: reject \xE2\x80\x94 bios="), std::string::npos) << err;
    EXPECT_NE(out.find("savestate: LOAD FAILED slot 0 " + slot_path(0)), std::string::npos) << out;
    EXPECT_EQ(machine_image(cpu), before);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].is_load, 1);
    EXPECT_EQ(g_notices[0].ok, 0);
    char reason[128];
    EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
    // rfind from position 0 is a test for a prefix: the reason must begin with the field that
    // differs.
    EXPECT_EQ(std::string(reason).rfind("bios=", 0), 0u) << reason;
    EXPECT_EQ(savestate_slot_compatible(5, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
}

// A slot whose cycle count lies past 2^62 would wrap the devices' time: it
// is refused with the count named, and the machine runs on as it was.
TEST_F(Savestate, ASlotWithAnImpossibleCycleCountIsRefusedAndTheMachineRunsOn) {
    configure();
    std::vector<Section> sections = split_sections(machine_container(cpu));
    // Only the cycle section is replaced, by eight bytes of 0xFF, which read as 2^64 - 1. The
    // other sections stay valid, so the refusal can only come from the count; the highest one
    // accepted is 2^62.
    for (Section& x : sections)
        if (x.id == BOOT_STATE_SECTION_CYCLES) x = stored_section(x.id, std::vector<u8>(8, 0xFF));
    {
        const std::vector<u8> edited = join_sections(machine_container(cpu), sections);
        std::ofstream(slot_path(0), std::ios::binary).write(reinterpret_cast<const char*>(edited.data()),
                                                             (std::streamsize)edited.size());
    }
    machine_reset(cpu, 4);
    const std::vector<u8> before = machine_image(cpu);
    ASSERT_EQ(savestate_request_load(0), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_in_run_loop(0x80010000u));
    const std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("boot_state: reject \xE2\x80\x94 cycle count snapshot refused: cycle count is "
                       "18446744073709551615, expected at most 4611686018427387904"),
              std::string::npos)
        << err;
    EXPECT_NE(out.find("savestate: LOAD FAILED slot 0 " + slot_path(0)), std::string::npos) << out;
    EXPECT_EQ(machine_image(cpu), before);
    const u64 now = psx_cycle_count;
    // Advancing and servicing the devices shows that the refused count left no trace in their
    // timing: the clock moves by exactly 100000.
    psx_advance_cycles(100000);
    psx_devices_service_to_now();
    EXPECT_EQ(psx_cycle_count, now + 100000);
}

// A slot saved at a pc the guest cannot resume from (null, misaligned, the
// dispatcher's sentinel, or outside RAM's first 2 MiB and the BIOS ROM) is
// refused before the load changes anything: RAM, VRAM, the devices and the
// registers stay as they were, and no resume is taken.
TEST_F(Savestate, ASlotThatCannotResumeIsRefusedBeforeAnythingChanges) {
    configure();
    // 0x80200000 and 0xBFC80000 are the first addresses past RAM's 2 MiB and the 512 KiB ROM.
    // 0x80000048 and 0xBFC00180 are aligned and inside those regions, so they must be refused as
    // addresses in their own right.
    const u32 bad_pcs[] = {0u,          0x80000E95u, 0x80000048u, 0x1F000000u, 0x1F800000u, 0x1F801800u,
                           0x80200000u, 0x807FFFFCu, 0xBFC80000u, 0xFFFE0000u, 0xBFC00180u};
    // The same container comes once from a slot file and once straight from memory; both ways must
    // refuse alike.
    for (const bool blob : {false, true}) {
        for (const u32 pc : bad_pcs) {
            SCOPED_TRACE(testing::Message() << std::hex << pc << (blob ? " blob" : " slot"));
            machine_reset(cpu, 1);
            CPUState saved = cpu;
            saved.pc = pc;
            const std::vector<u8> c = machine_container(saved);
            if (!blob) std::ofstream(slot_path(0), std::ios::binary).write((const char*)c.data(), (std::streamsize)c.size());
            // The machine now differs from the saved one, so a section applied before the refusal
            // would show in the image, the digest or the registers.
            machine_reset(cpu, 4);
            const CPUState record = cpu;
            const std::vector<u8> before = machine_image(cpu);
            const u32 digest = netplay_master_digest(&cpu);
            ASSERT_EQ(blob ? savestate_request_load_blob_protocol(c.data(), c.size()) : savestate_request_load(0), 1);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_FALSE(poll_in_run_loop(0x80010000u)) << "no resume";
            const std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
            char want[160];
            // A load from memory also reports slot 0, and only the ending tells it from a slot
            // load.
            std::snprintf(want, sizeof want,
                          "savestate: LOAD FAILED slot 0 \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s\n", pc,
                          blob ? " [blob]" : "");
            EXPECT_NE(out.find(want), std::string::npos) << out;
            EXPECT_EQ(out.find("LOADED"), std::string::npos) << out;
            // The load_timing line goes with a state being applied, so its absence shows that the
            // refusal came earlier.
            EXPECT_EQ(err.find("load_timing"), std::string::npos) << "nothing was applied: " << err;
            EXPECT_EQ(std::memcmp(&record, &cpu, sizeof cpu), 0) << "the registers";
            EXPECT_EQ(machine_image(cpu), before);
            EXPECT_EQ(netplay_master_digest(&cpu), digest);
            EXPECT_EQ(savestate_take_load_failed(), 1);
        }
    }
}

// The region rule at its edges, in each of the three segments that map RAM
// and the BIOS ROM.
TEST_F(Savestate, LoadableResumeAddressesLieInRamOrTheBiosRom) {
    for (u32 seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << seg);
        // The first ROM word and the last words of both regions: 0x001FFFFC + 4 is 2 MiB, and
        // 0x1FC7FFFC + 4 is the end of the 512 KiB ROM.
        for (u32 phys : {0x00000100u, 0x001FFFFCu, 0x1FC00000u, 0x1FC7FFFCu})
            EXPECT_EQ(savestate_resume_pc_loadable(seg | phys), 1) << std::hex << phys;
        // One step outside at each edge, the scratchpad at 0x1F800000, and 0x102, which lies in
        // RAM but is not a multiple of four.
        for (u32 phys : {0x00200000u, 0x1FBFFFFCu, 0x1FC80000u, 0x1F800000u, 0x00000102u})
            EXPECT_EQ(savestate_resume_pc_loadable(seg | phys), 0) << std::hex << phys;
    }
    // The first four have the offset 0x100, which is fine in the segments above. A check that only
    // masked off the top bits would let them through.
    for (u32 pc : {0x20000100u, 0x40000100u, 0x60000100u, 0xC0000100u, 0xFFFE0000u})
        EXPECT_EQ(savestate_resume_pc_loadable(pc), 0) << std::hex << pc;
}

// A slot path that holds something other than a file is not "missing": the
// load and the compatibility check say what it is.
TEST_F(Savestate, ASlotThatIsNoFileIsReportedAsSuch) {
    configure();
    // Opening a pipe for reading blocks while nothing writes to it, so the kind of file has to be
    // known before a plain read; otherwise this test would hang.
    ASSERT_EQ(mkfifo(slot_path(6).c_str(), 0600), 0);
    char reason[64];
    EXPECT_EQ(savestate_slot_compatible(6, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "Not a regular file");
    EXPECT_EQ(savestate_slot_compatible(7, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    ASSERT_EQ(savestate_request_load(6), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_in_run_loop(0x80010000u));
    const std::string err = testing::internal::GetCapturedStderr(), out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("boot_state: reject \xE2\x80\x94 cannot read " + slot_path(6) + ": Not a regular file\n"),
              std::string::npos)
        << err;
    EXPECT_NE(out.find("savestate: LOAD FAILED slot 6 " + slot_path(6)), std::string::npos) << out;
}

TEST_F(Savestate, ASaveWithoutASafeResumeAddressWaitsTwoSecondsThenFails) {
    configure();
    // Together with the zero pc and hint these rule out the other sources of a resume address, so
    // the save really has none to use.
    ASSERT_EQ(psx_compiled_irq_resume_pc(), 0u);
    ASSERT_EQ(psx_last_irq_check_pc(), 0u);
    cpu.pc = 0;
    cpu.gpr[31] = 0x80000080u;  // the exception vector is never a resume address
    ASSERT_EQ(savestate_request_save(1), 1);
    // Queued along with the save, to show that the load does not overtake it while the save is
    // waiting.
    ASSERT_EQ(savestate_request_load(1), 1);
    testing::internal::CaptureStdout();
    poll_in_run_loop(0);
    // The wait began at 0, so 1999 is the last millisecond at which the save is still deferred.
    g_now = 1999;
    poll_in_run_loop(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: deferring slot 1 \xE2\x80\x94 no safe resume PC (hint=0x00000000 cpu=0x00000000"),
              std::string::npos)
        << out;
    // The second search starts one character past the first match, so it finds only another
    // occurrence.
    EXPECT_EQ(out.find("deferring", out.find("deferring") + 1), std::string::npos) << "printed once";
    EXPECT_EQ(out.find("LOAD"), std::string::npos) << "the load waits for the save";
    // At 2000 the save gives up and, within the same poll, the load gets its turn. It fails too,
    // because slot 1 was never written.
    g_now = 2000;
    testing::internal::CaptureStdout();
    poll_in_run_loop(0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: SAVE FAILED slot 1 \xE2\x80\x94 no safe resume PC"), std::string::npos) << out;
    EXPECT_NE(out.find("savestate: LOAD FAILED slot 1"), std::string::npos) << "then the load ran";
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_FALSE(fs::exists(slot_path(1)));
}

TEST_F(Savestate, AHintOfZeroFallsBackToTheRecordsPc) {
    configure();
    // With no hint, this is the address the save falls back to and the one the message must name.
    cpu.pc = 0x80010044u;
    ASSERT_EQ(savestate_request_save(0), 1);
    testing::internal::CaptureStdout();
    poll_in_run_loop(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: slot 0 resume_pc was 0 \xE2\x80\x94 using fallback pc=0x80010044"), std::string::npos)
        << out;
    EXPECT_NE(out.find("SAVED slot 0"), std::string::npos);
}

TEST_F(Savestate, SlotFilesAsBuffersAndThumbnailsAreChecked) {
    configure();
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_request_save(0), 1);
    testing::internal::GetCapturedStdout();
    // The reset drops both the queued save and the configuration, so the same request is now
    // refused at once.
    savestate_reset_for_tests();
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: not configured\n");
    configure();
    const std::string data = "container bytes";
    // The bytes are stored as given: this text is no state, and writing a slot does not check for
    // one.
    ASSERT_EQ(savestate_write_slot(4, data.data(), data.size()), 1);
    // The directory is listed after the write to see that no temporary file is left beside the
    // slot.
    for (const auto& e : fs::directory_iterator(fs::path(slot_path(4)).parent_path()))
        EXPECT_FALSE(psx_file_is_temp_name(e.path().filename().c_str())) << e.path();
    u8* buf = nullptr;
    u64 len = 0;
    ASSERT_EQ(savestate_read_slot(4, &buf, &len), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), data);
    // The buffer belongs to the caller and is released with free. A failed read sets the pointer
    // to null, so there is nothing to release.
    free(buf);
    EXPECT_EQ(savestate_read_slot(5, &buf, &len), 0);
    EXPECT_EQ(buf, nullptr);
    // Starts at 1 so that the 0 expected after the missing slot must have been written by the
    // call.
    time_t when = 1;
    EXPECT_EQ(savestate_slot_mtime(4, &when), 1);
    EXPECT_GT(when, 0);
    EXPECT_EQ(savestate_slot_mtime(5, &when), 0);
    EXPECT_EQ(when, 0);

    // A thumbnail of another width is refused.
    std::string thumb(SAVESTATE_THUMB_BYTES, '\0');
    // The file has the right length and magic, so only the dimensions in its head can be the cause
    // of the refusal.
    const u32 head[3] = {SAVESTATE_THUMB_MAGIC, 160, 96};
    std::memcpy(thumb.data(), head, sizeof head);
    std::string path = slot_path(4);
    path.replace(path.size() - 4, 4, ".thumb");
    std::ofstream(path, std::ios::binary) << thumb;
    std::vector<u32> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    EXPECT_EQ(savestate_read_thumb(4, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 0);
}

// A running netplay session as the hooks report it; this side hosts it or not.
int g_session_host = 0;
int session_running() { return 1; }
int session_host() { return g_session_host; }

// During netplay a state must be taken on both sides at one tick, which only
// the session's synchronised path does: a request of the state module is
// refused, the host pointed at that path and a guest told it cannot.
TEST_F(Savestate, DuringNetplayRequestsAreRefusedWithTheSidesMessage) {
    configure();
    // Both hook tables name just the calls this test needs; the members left out are null.
    const PsxNetplayHooks running = {.psx_netplay_active = session_running};
    psx_netplay_hooks_install(&running);
    const PsxStateNetplayHooks side = {.session_host = session_host};
    psx_state_netplay_hooks_install(&side);
    g_psx_netplay_armed = 1;
    const char* const kHost = "savestate: during netplay use host Shift+F / F (synced path)\n";
    const char* const kGuest = "savestate: netplay guest cannot save/load (host-only)\n";
    const struct {
        int host;
        bool load;
        const char* line;
    } cases[] = {{1, false, kHost}, {1, true, kHost}, {0, false, kGuest}, {0, true, kGuest}};
    // The session is running in all four rows. Which side this is changes the message, not the
    // refusal, and nothing may be left queued.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host ? "host " : "guest ") + (c.load ? "load" : "save"));
        g_session_host = c.host;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.load ? savestate_request_load(3) : savestate_request_save(3), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(savestate_pending(), 0);
    }
    // The fixture does not undo these, so the test does. Only EXPECT checks stand above; an ASSERT
    // there could return early and leave the session on for later tests.
    g_psx_netplay_armed = 0;
    psx_state_netplay_hooks_install(nullptr);
    psx_netplay_hooks_install(nullptr);
    // Without the session the same requests are queued.
    EXPECT_EQ(savestate_request_save(3), 1);
}

}  // namespace
