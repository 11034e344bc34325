// Disc speed: the divisor and the instant rate on the sector period and the
// shortened delays, the switch at game start, warm routes, the boost after a
// state load and the load-in-progress answer.
#include <string>

#include "cdrom_harness.h"
#include "present/host_present.h"

using namespace cd_test;

namespace {

// The divisor, the instant rate and the game speed are settings of the whole process, so each test
// starts from the defaults only because the one before it put them back. The tests time everything
// on psx_cycle_count, taking a reading before a command and another when the interrupt is raised.
class CdromSpeed : public CdromDiscTest {
protected:
    // The instant rate and game speed are restored by hand because cdrom_init does not do it: a
    // game speed set before a reset would still apply at the next game start.
    void TearDown() override {
        cdrom_set_instant_rate(32);
        cdrom_set_game_speed(1);
        CdromDiscTest::TearDown();
    }
    // Cycles from ReadN to the first INT1 and from there to the second.
    static std::pair<u64, u64> read_timing(Guest& g, i32 lba) {
        g.setloc(lba);
        const u64 t0 = psx_cycle_count;
        g.command(0x06);
        // Returns at the cycle the interrupt is raised, ahead of its presentation to the interrupt
        // controller 5,000 cycles later, so t1 and t2 carry no presentation delay.
        g.wait_irq();
        const u64 t1 = psx_cycle_count;
        g.response();
        // The acknowledge must come before the next wait; with INT1 still flagged the second
        // sector would only pend its interrupt and the measured period would be wrong.
        g.ack();
        g.wait_irq();
        const u64 t2 = psx_cycle_count;
        g.response();
        g.ack();
        return {t1 - t0, t2 - t1};
    }
};

// A period is 451,584 cycles at single speed and 225,792 at double speed, divided by the divisor,
// and the first sector takes two periods. Divisor 0 selects the instant rate instead: 564,480
// cycles shared among that many sectors, with no doubled first wait. Rate 32 gives 564480 / 32 =
// 17,640; rate 4096 would give 137, which is raised to the floor of 500.
TEST_F(CdromSpeed, DivisorAndInstantRateSetTheSectorPeriod) {
    struct Case { i32 divisor; i32 rate; u8 mode; u64 first; u64 period; };
    const Case cases[] = {
        {1, 32, 0x80, 451584, 225792},  {1, 32, 0x00, 903168, 451584}, {4, 32, 0x80, 112896, 56448},
        {0, 32, 0x80, 17640, 17640},    {0, 4096, 0x80, 500, 500},     {2, 32, 0x00, 451584, 225792},
        {4, 32, 0xC0, 451584, 225792},  // XA playback on: the divisor does not apply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "divisor " << c.divisor << " rate " << c.rate << " mode " << (int)c.mode);
        cdrom_init(disc->cue.c_str());
        // Set after cdrom_init, which puts the divisor back to 1.
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        Guest g;
        g.command(0x0E, {c.mode});
        const auto t = read_timing(g, (i32)disc->file_lba);
        EXPECT_EQ(t.first, c.first);
        EXPECT_EQ(t.second, c.period);
    }
}

// Stop shows the division: 30,000 cycles at normal speed become 7,500 with divisor 4. Pause on an
// idle drive keeps its 5,000.
TEST_F(CdromSpeed, DivisorShortensSeekAndMotorButNotPause) {
    cdrom_set_speed(4);
    Guest g;
    struct Case { const char* name; u8 op; u64 delay; };
    // Gives SeekL its target; the commands ahead of it in the list leave that target alone.
    g.setloc(5000);
    const Case cases[] = {{"Pause idle", 0x09, 5000}, {"SeekL far", 0x15, 451584}, {"Stop", 0x08, 7500},
                          {"MotorOn", 0x07, 7500}, {"GetID", 0x1A, 33868}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the command is sent, so each delay runs from the command itself and not
        // from its first response.
        const u64 t0 = psx_cycle_count;
        g.command(c.op);
        ASSERT_NE(g.wait_irq(), ~0ull);
        EXPECT_EQ(psx_cycle_count - t0, c.delay);
        EXPECT_EQ(g.flag(), 2);
        g.ack();
    }
}

// The game speed is only stored when set. It becomes the divisor at the game start notice, and a
// reset drops the divisor to 1 again.
TEST_F(CdromSpeed, GameSpeedAppliesFromGameStartUntilReset) {
    cdrom_set_game_speed(2);
    EXPECT_EQ(cdrom_get_speed(), 1) << "the BIOS boots at normal speed";
    cdrom_notify_game_started();
    EXPECT_EQ(cdrom_get_speed(), 2);
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_get_speed(), 1);
    EXPECT_EQ(cdrom_has_disc(), 1) << "no path keeps the image";
    // Rates are clamped to 1 through 4096; the lower bound matters because the rate divides the
    // cycles of a frame.
    for (auto [in, out] : {std::pair{0, 1}, {-5, 1}, {64, 64}, {5000, 4096}}) {
        cdrom_set_instant_rate(in);
        EXPECT_EQ(cdrom_get_instant_rate(), out);
    }
}

std::string route_json() {
    char buf[1024];
    cdrom_warm_route_stats_json(buf, sizeof buf);
    return buf;
}

// A route has an arm LBA, a list of Setloc targets and an instant rate. Setloc to the arm LBA arms
// it, the first listed target makes it active, and from then on sectors come at the route's rate
// even though the divisor is still 1.
TEST_F(CdromSpeed, WarmRouteMatchesItsSetlocSequence) {
    const i32 lbas[] = {(i32)disc->file_lba, (i32)disc->file_lba + 40};
    cdrom_register_warm_route(16, lbas, 2, 64);
    cdrom_register_warm_route(-1, lbas, 2, 64);        // negative arm LBA
    cdrom_register_warm_route(17, lbas, 0, 64);        // no entries
    cdrom_register_warm_route(17, nullptr, 2, 64);     // no list
    std::vector<i32> long_list(65, 1);
    cdrom_register_warm_route(17, long_list.data(), 65, 64);
    EXPECT_NE(route_json().find("\"routes\":1,"), std::string::npos) << route_json();
    // One route is already held, so 15 of these 16 fit and the last is turned away.
    for (int i = 0; i < 16; ++i) cdrom_register_warm_route(1000 + i, lbas, 2, 64);
    EXPECT_NE(route_json().find("\"routes\":16,"), std::string::npos) << "a 17th route is refused";

    Guest g;
    g.command(0x0E, {0x80});
    g.setloc(16);
    EXPECT_NE(route_json().find("\"armed\":1,\"active\":0"), std::string::npos) << route_json();
    // The Setloc inside read_timing is the route's first entry, so the route is active before
    // ReadN and both intervals are 564480 / 64 = 8,820 cycles.
    const auto t = read_timing(g, lbas[0]);
    EXPECT_NE(route_json().find("\"active\":1,"), std::string::npos) << route_json();
    EXPECT_NE(route_json().find("\"matches\":1,\"mismatches\":0"), std::string::npos) << route_json();
    EXPECT_EQ(t.first, 564480u / 64);
    EXPECT_EQ(t.second, 564480u / 64);
    g.setloc(lbas[1]);
    g.setloc(lbas[1]);  // repeating the last target changes nothing
    EXPECT_NE(route_json().find("\"next_entry\":2,"), std::string::npos) << route_json();
    // A target outside the list ends the route and counts as a mismatch.
    g.setloc(3000);
    EXPECT_NE(route_json().find("\"active\":0,"), std::string::npos) << route_json();
    EXPECT_NE(route_json().find("\"mismatches\":1,"), std::string::npos) << route_json();
    char small[8];
    // Output is cut to the buffer: 7 characters and the terminator fill the 8 bytes, and the
    // return value counts only the characters.
    EXPECT_EQ(cdrom_warm_route_stats_json(small, sizeof small), 7);
    EXPECT_EQ(std::string(small), "\"config");
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 100), 0);
}

// The boost shortens a wait already under way. After 1,000 cycles ReadTOC has 29,999,000 left,
// which is cut to 4,096, so INT2 comes 5,096 cycles after the command.
TEST_F(CdromSpeed, BoostAfterStateLoadCapsOutstandingDelays) {
    Guest g;
    const u64 t0 = psx_cycle_count;
    g.command(0x1E);  // ReadTOC: 30,000,000 cycles
    g.run(1000);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    ASSERT_NE(g.wait_irq(), ~0ull);
    EXPECT_EQ(psx_cycle_count - t0, 1000u + 4096u);
    g.ack();
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    for (int i = 0; i < 180; ++i) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    const u64 t1 = psx_cycle_count;
    g.command(0x1E);
    // A vblank with the count already at 0 must leave the new delay alone.
    cdrom_savestate_boost_vblank();
    ASSERT_NE(g.wait_irq(), ~0ull);
    EXPECT_EQ(psx_cycle_count - t1, 30000000u) << "the caps have stopped";
}

// A load counts as in progress while a read is active, and for 30 frames after the last data
// sector, the thirtieth included. The frame counter is set before the read because the burst
// stores the frame of its last sector.
TEST_F(CdromSpeed, LoadInProgressFollowsReadsAndRecentBursts) {
    Guest g;
    s_frame_count = 1000;
    g.start_read(0x80, (i32)disc->file_lba);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    g.wait_irq();
    g.response();
    g.ack();
    g.command(0x09);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    s_frame_count = 1030;
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "30 frames after the last data sector";
    s_frame_count = 1031;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    CdromBurst b[4];
    ASSERT_GE(cdrom_get_bursts(b, 4), 1);
    EXPECT_EQ(b[0].sectors, 1u);
    EXPECT_EQ(b[0].last_frame, 1000u);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
    s_frame_count = 0;
}

TEST_F(CdromSpeed, TimingStatisticsCountDataSectors) {
    cdrom_timing_reset();
    // Records are addressed by running sequence number, so the test counts from here and does not
    // assume that the reset rewinds it.
    const u64 before = cdrom_timing_total();
    Guest g;
    g.command(0x0E, {0x80});
    read_timing(g, (i32)disc->file_lba);
    g.wait_irq();
    g.run(5000);  // the third INT1 reaches the interrupt controller before the acknowledge
    g.ack();
    EXPECT_EQ(cdrom_timing_total(), before + 3);
    CdromTimingRecord r;
    ASSERT_EQ(cdrom_timing_record(before + 1, &r), 1);
    // The first two INT1s are acknowledged by read_timing as soon as they are raised, so bit 0x20,
    // set once an INT1 is exposed, stays clear in their records.
    EXPECT_EQ(r.flags & 0x31, 0x11) << "acknowledged before it was passed on";
    ASSERT_EQ(cdrom_timing_record(before + 2, &r), 1);
    EXPECT_EQ(r.flags & 0x31, 0x31) << "data sector, INT1 armed and exposed";
    EXPECT_EQ(r.exposed_cycle - r.armed_cycle, 5000u);
    EXPECT_EQ(r.read_cycle, r.scheduled_cycle);
    // The total is one past the newest record, so it names no record yet.
    EXPECT_EQ(cdrom_timing_record(before + 3, &r), 0);
    EXPECT_EQ(cdrom_timing_record(~0ull, &r), 0);
    char buf[2048];
    const int n = cdrom_timing_stats_json(buf, sizeof buf);
    const std::string j(buf, (size_t)n);
    EXPECT_NE(j.find("\"stream_starts\":1,\"records\":3,\"dropped\":0,\"data_sectors\":3,\"schedule_exact\":3"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"read_start_count\":1,\"read_start_cycles\":451584"), std::string::npos) << j;
}

// The command history, sector history and event trace record what the guest
// did, and cdrom_init clears them.
TEST_F(CdromSpeed, DiagnosticRingsRecordCommandsAndSectors) {
    Guest g;
    g.start_read(0x80, (i32)disc->file_lba);
    g.wait_irq();
    // Sent without waiting for a response, since none can come while INT1 is flagged.
    g.send(0x01);  // queued behind the unacknowledged INT1
    const CdromCommandRecord* cmds = nullptr;
    const u64 nc = cdrom_debug_get_command_history(&cmds);
    // Setmode, Setloc and ReadN from start_read, then the queued Getstat.
    ASSERT_EQ(nc, 4u);
    ASSERT_NE(cmds, nullptr);
    EXPECT_EQ(cmds[1].opcode, 0x02);
    EXPECT_EQ(cmds[1].param_count, 3);
    EXPECT_EQ(cmds[3].kind, 'Q');
    EXPECT_EQ(cmds[3].opcode, 0x01);
    const CdromSectorRecord* secs = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&secs), 1u);
    EXPECT_EQ(secs[0].lba, disc->file_lba);
    EXPECT_EQ(secs[0].delivered, 1);
    EXPECT_EQ(std::string((const char*)secs[0].preview, 128), disc->file.substr(0, 128));
    const CdromTraceEvent* tr = nullptr;
    const u64 nt = cdrom_debug_get_trace(&tr);
    ASSERT_GT(nt, 0u);
    // The returned count keeps growing past the ring's size, so the newest event is at (count - 1)
    // modulo the number of entries.
    EXPECT_EQ(tr[(nt - 1) % CDROM_TRACE_ENTRIES].kind, 'Q');
    u8 buf[64];
    CdromLastSectorInfo info;
    // Only 8 bytes remain from offset 2040 of a 2,048-byte sector, so the copy stops there; an
    // offset at the very end copies nothing.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 64, buf, &info), 8u);
    EXPECT_EQ(info.lba, (i32)disc->file_lba);
    EXPECT_EQ(info.size, 2048);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 64, buf, nullptr), 0u);
    cdrom_init(disc->cue.c_str());
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 1u) << "only the reset itself";
}

// 4,200 sectors overfill the 4,096 records by 104, so the oldest still readable is total - 4096
// and the one before it is gone.
TEST_F(CdromSpeed, TimingRecordsKeepTheNewest4096) {
    cdrom_set_speed(0);
    // Together with divisor 0 this brings the period down to 500 cycles, which keeps thousands of
    // sectors cheap to run.
    cdrom_set_instant_rate(4096);
    Guest g;
    g.command(0x0E, {0x80});
    g.setloc((i32)disc->file_lba);
    const u64 first = cdrom_timing_total();
    g.command(0x06);
    for (int i = 0; i < 4200; ++i) {
        ASSERT_NE(g.wait_irq(), ~0ull);
        g.ack();
    }
    const u64 total = cdrom_timing_total();
    EXPECT_EQ(total - first, 4200u);
    CdromTimingRecord r;
    EXPECT_EQ(cdrom_timing_record(total - 1, &r), 1);
    EXPECT_EQ(cdrom_timing_record(total - 4096, &r), 1);
    EXPECT_EQ(r.seq, total - 4096);
    EXPECT_EQ(cdrom_timing_record(total - 4097, &r), 0);
    EXPECT_EQ(cdrom_timing_record(first, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total - 1, nullptr), 0);
}

}  // namespace
