// The controller as a BIOS drives it: every command's responses, interrupt
// codes and delays, the command queue, cancelled second responses and the lid.
#include "cdrom_harness.h"

using namespace cd_test;

namespace {

// Runs against the shared test disc and also clears i_stat, a global that outlives each test, so a
// bit found set there was raised by the running test.
class CdromCommands : public CdromDiscTest {
protected:
    void SetUp() override {
        CdromDiscTest::SetUp();
        i_stat = 0;
    }
};

// One command exchange, without guest time passing before the first response is checked. The last
// two fields are compared only when second_int is nonzero.
struct Row {
    const char* name;
    bool with_disc;
    u8 op;
    std::vector<u8> params;
    std::vector<u8> first;
    u8 first_int;
    u8 second_int;         // 0: nothing follows
    u64 second_delay;      // cycles from the command to the second interrupt
    std::vector<u8> second;
};

TEST_F(CdromCommands, EveryCommandAnswersWithItsResponsesAndDelays) {
    // Disc positions count 150 sectors (two seconds) ahead of LBA 0, and GetTD answers in BCD
    // minutes and seconds without the sector. Sector 5000 would become 5150, which is minute 1,
    // second 8.
    const u32 leadout = disc->sectors + 150;
    const u8 lo_m = bcd(leadout / 4500), lo_s = bcd((leadout % 4500) / 75);
    const u32 t2 = disc->track2 + 150;
    const std::vector<Row> rows = {
        {"Getstat", true, 0x01, {}, {0x02}, 3, 0, 0, {}},
        {"Setloc", true, 0x02, {0x00, 0x02, 0x10}, {0x02}, 3, 0, 0, {}},
        {"Play data position", true, 0x03, {}, {0x82}, 3, 0, 0, {}},
        {"Play track 0x99", true, 0x03, {0x99}, {0x03, 0x10}, 5, 0, 0, {}},
        {"Play track 1 (data)", true, 0x03, {0x01}, {0x03, 0x10}, 5, 0, 0, {}},
        {"ReadN", true, 0x06, {}, {0x22}, 3, 1, 903168, {0x22}},
        {"ReadS", true, 0x1B, {}, {0x22}, 3, 1, 903168, {0x22}},
        {"MotorOn, motor on", true, 0x07, {}, {0x03, 0x20}, 5, 0, 0, {}},
        {"Stop", true, 0x08, {}, {0x02}, 3, 2, 30000, {0x00}},
        {"Pause, idle", true, 0x09, {}, {0x02}, 3, 2, 5000, {0x02}},
        {"Init", true, 0x0A, {}, {0x02}, 3, 2, 131072, {0x02}},
        {"Mute", true, 0x0B, {}, {0x02}, 3, 0, 0, {}},
        {"Demute", true, 0x0C, {}, {0x02}, 3, 0, 0, {}},
        {"Setfilter", true, 0x0D, {1, 2}, {0x02}, 3, 0, 0, {}},
        {"Setmode", true, 0x0E, {0x80}, {0x02}, 3, 0, 0, {}},
        {"Getparam", true, 0x0F, {}, {0x02, 0x00, 0x00, 0x00, 0x00}, 3, 0, 0, {}},
        {"GetlocL, nothing read", true, 0x10, {}, {0, 0, 0, 2, 0, 0, 0, 0}, 3, 0, 0, {}},
        {"GetlocP, nothing read", true, 0x11, {}, {0x01, 0x01, 0, 0, 0, 0, 0x02, 0}, 3, 0, 0, {}},
        {"GetTN", true, 0x13, {}, {0x02, 0x01, 0x03}, 3, 0, 0, {}},
        {"GetTD lead-out", true, 0x14, {0x00}, {0x02, lo_m, lo_s}, 3, 0, 0, {}},
        {"GetTD 0xAA", true, 0x14, {0xAA}, {0x02, lo_m, lo_s}, 3, 0, 0, {}},
        {"GetTD track 2", true, 0x14, {0x02}, {0x02, bcd(t2 / 4500), bcd((t2 % 4500) / 75)}, 3, 0, 0, {}},
        {"GetTD missing track", true, 0x14, {0x09}, {0x02, 0x00, 0x02}, 3, 0, 0, {}},
        {"SeekL", true, 0x15, {}, {0x42}, 3, 2, 2048, {0x22}},
        {"SeekP", true, 0x16, {}, {0x42}, 3, 2, 2048, {0x22}},
        {"Test 0x20", true, 0x19, {0x20}, {0x94, 0x09, 0x19, 0xC0}, 3, 0, 0, {}},
        {"Test 0x21", true, 0x19, {0x21}, {0x02}, 3, 0, 0, {}},
        {"GetID", true, 0x1A, {}, {0x02}, 3, 2, 33868, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'E'}},
        {"ReadTOC", true, 0x1E, {}, {0x02}, 3, 2, 30000000, {0x02}},
        {"opcode 0x00", true, 0x00, {}, {0x03}, 5, 0, 0, {}},
        {"opcode 0x12", true, 0x12, {}, {0x03}, 5, 0, 0, {}},
        {"opcode 0x1F", true, 0x1F, {}, {0x03}, 5, 0, 0, {}},
        {"opcode 0xFF", true, 0xFF, {}, {0x03}, 5, 0, 0, {}},
        {"no disc: Getstat", false, 0x01, {}, {0x10}, 3, 0, 0, {}},
        {"no disc: Play", false, 0x03, {}, {0x11}, 5, 0, 0, {}},
        {"no disc: ReadN", false, 0x06, {}, {0x11}, 5, 0, 0, {}},
        {"no disc: GetTD", false, 0x14, {0x00}, {0x11, 0x80}, 5, 0, 0, {}},
        {"no disc: SeekL", false, 0x15, {}, {0x15}, 5, 0, 0, {}},
        {"no disc: GetTN", false, 0x13, {}, {0x10, 0x01, 0x01}, 3, 0, 0, {}},
        {"no disc: Init", false, 0x0A, {}, {0x10}, 3, 2, 131072, {0x10}},
        {"no disc: GetID", false, 0x1A, {}, {0x10}, 3, 5, 33868, {0x18, 0x80}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Opening the controller anew for each row keeps motor, mode and read state from leaking
        // into the next one. The cycle counter is not reset, so delays are taken as differences.
        cdrom_init(r.with_disc ? disc->cue.c_str() : "/nonexistent/none.cue");
        EXPECT_EQ(cdrom_has_disc(), r.with_disc ? 1 : 0);
        Guest g;
        // Sending, reading and acknowledging leave the cycle counter alone, and wait_irq steps no
        // further than the controller's next event. The difference below is therefore the exact
        // delay from the command, even for ReadTOC, which needs 300 steps of 100,000 cycles.
        const u64 t0 = psx_cycle_count;
        g.send(r.op, r.params);
        EXPECT_EQ(g.flag(), r.first_int);
        EXPECT_EQ(g.response(), r.first);
        g.ack();
        if (r.second_int) {
            ASSERT_NE(g.wait_irq(), ~0ull);
            EXPECT_EQ(psx_cycle_count - t0, r.second_delay);
            EXPECT_EQ(g.flag(), r.second_int);
            EXPECT_EQ(g.response(), r.second);
            g.ack();
        } else {
            // The silent window of 2,000,000 cycles is longer than every second delay in the table
            // except ReadTOC's.
            EXPECT_EQ(g.wait_irq(2000000), ~0ull) << "unexpected interrupt " << (int)g.flag();
        }
    }
}

// An interrupt reaches the interrupt controller 5,000 cycles after it is
// raised, once, and not at all while masked by the enable register.
TEST_F(CdromCommands, InterruptsArePresentedAfterTheirDelay) {
    Guest g;
    g.send(0x01);
    EXPECT_EQ(i_stat & 4u, 0u);
    // run() trims its last step to the cycles left, so 4,999 and then 1 land exactly on either
    // side of the 5,000-cycle boundary.
    g.run(4999);
    EXPECT_EQ(i_stat & 4u, 0u);
    g.run(1);
    EXPECT_EQ(i_stat & 4u, 4u);
    // The argument selects interrupt lines: without bit 2 no CD-ROM interrupt is ever due, with it
    // the pending one is due now.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFB), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_cycles_to_irq(0x04), 0u);
    // Only the interrupt controller's bit is cleared. INT3 stays unacknowledged in the CD-ROM
    // controller, so a level passed on again would show up here.
    i_stat = 0;
    g.run(20000);
    EXPECT_EQ(i_stat & 4u, 0u) << "passed on twice";
    g.ack();

    g.index(1);
    cdrom_write(kData, 0x18);  // enable INT4 and INT5 only
    // Getstat raises code 3, which shares no bit with the enable value 0x18. The flag register
    // still shows it, so a guest can poll for an interrupt that is masked.
    g.send(0x01);
    g.run(10000);
    EXPECT_EQ(i_stat & 4u, 0u);
    EXPECT_EQ(g.flag(), 3);
    g.index(0);
    EXPECT_EQ(cdrom_read(kIrq), 0x18) << "enable register reads without bits 5-7";
    g.index(1);
    EXPECT_EQ(cdrom_read(kIrq), 0xE3) << "flag register reads with bits 5-7";
}

TEST_F(CdromCommands, StatusRegisterTracksTheFifos) {
    Guest g;
    g.index(0);
    // Bit 3 means the parameter FIFO is empty and bit 4 that it has room. Sixteen bytes held clear
    // both, and the low two bits return the selected index, hence 0x1A further down for index 2.
    EXPECT_EQ(cdrom_read(kStatus), 0x18);
    for (int i = 0; i < 20; ++i) cdrom_write(kData, (u8)i);  // the last four are dropped
    EXPECT_EQ(cdrom_read(kStatus), 0x00);
    g.ack(0x40);  // bit 6 empties the parameter FIFO
    g.index(2);
    EXPECT_EQ(cdrom_read(kStatus), 0x1A);

    g.send(0x19, {0x20});
    g.index(0);
    // Bit 5 stays set while response bytes remain. Guest::response() loops on it, so it must drop
    // after exactly the four bytes of this answer.
    EXPECT_EQ(cdrom_read(kStatus) & 0x20, 0x20);
    for (int i = 0; i < 4; ++i) cdrom_read(kCmd);
    EXPECT_EQ(cdrom_read(kStatus) & 0x20, 0) << "response fully read";
    EXPECT_EQ(cdrom_read(kCmd), 0) << "reads past the response";
}

// A command written while an interrupt is unacknowledged waits for the
// acknowledge and for a second response that has come due; a later one
// replaces it.
TEST_F(CdromCommands, QueuedCommandRunsAfterAcknowledgeAndDueSecondResponse) {
    Guest g;
    g.send(0x08);  // Stop: INT3 now, INT2 30,000 cycles later
    EXPECT_EQ(g.flag(), 3);
    // Passes the 30,000-cycle mark with INT3 still unacknowledged, so INT2 is due but held back.
    g.run(40000);
    g.send(0x01);
    g.index(0);
    EXPECT_EQ(cdrom_read(kStatus) & 0x80, 0x80) << "busy while a command is queued";
    g.send(0x19, {0x20});  // replaces Getstat
    // Still Stop's first response: queued commands have not touched the response FIFO.
    EXPECT_EQ(g.response(), std::vector<u8>({0x02}));
    g.ack();
    // No guest time passes between these steps. The acknowledge itself brings up the held INT2,
    // and acknowledging that one starts the queued command.
    EXPECT_EQ(g.flag(), 2) << "Stop's due second response first";
    EXPECT_EQ(g.response(), std::vector<u8>({0x00}));
    g.ack();
    EXPECT_EQ(g.flag(), 3);
    EXPECT_EQ(g.response(), std::vector<u8>({0x94, 0x09, 0x19, 0xC0}));
    g.index(0);
    EXPECT_EQ(cdrom_read(kStatus) & 0x80, 0);
    g.ack();
    EXPECT_EQ(g.wait_irq(1000000), ~0ull) << "the replaced Getstat never runs";
}

TEST_F(CdromCommands, NewCommandCancelsPendingSecondResponse) {
    Guest g;
    // The motor has to be stopped first, because MotorOn with the motor running fails with INT5
    // and has no second response to cancel.
    g.command(0x08);
    ASSERT_NE(g.wait_irq(), ~0ull);
    g.response();
    g.ack();
    EXPECT_EQ(g.command(0x07), std::vector<u8>({0x00}));  // MotorOn with the motor off
    g.run(1000);
    EXPECT_EQ(g.command(0x01), std::vector<u8>({0x02}));  // Getstat sets the motor bit with a disc
    EXPECT_EQ(g.wait_irq(1000000), ~0ull) << "MotorOn's INT2 was cancelled";
}

TEST_F(CdromCommands, SetlocNeedsThreeParametersAndReadNRestartsOnlyForANewTarget) {
    Guest g;
    // With two parameters the command still answers, but the target stays unset at -1.
    g.command(0x02, {0x00, 0x05});
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    g.setloc(100);
    EXPECT_EQ(cdrom_get_setloc_lba(), 100);

    g.command(0x06);
    ASSERT_NE(g.wait_irq(), ~0ull);
    g.response();
    g.ack();
    // Lets part of the countdown to the next sector elapse, so that a continued read can be told
    // from a restarted one.
    g.run(200000);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    const int sect = s.read_sect;
    g.setloc((i32)cdrom_get_delivered_lba() + 1);  // the read position itself
    g.command(0x06);
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.read_sect, sect) << "read continues";
    EXPECT_GT(s.read_delay, 0);
    // A continued read has at most 903168 - 200000 = 703168 cycles left, while a restart would put
    // the full 903168 back, as the new target below does.
    EXPECT_LT(s.read_delay, 903168 - 200000 + 1);

    g.setloc(300);
    g.command(0x06);
    cdrom_debug_snapshot(&s);
    // The snapshot holds the position as plain minute, second and sector: LBA 300 is 0:06:00, and
    // 6 x 75 - 150 gives 300 again.
    EXPECT_EQ(s.read_min * 4500 + s.read_sec * 75 + s.read_sect - 150, 300) << "restarted at the new target";
    EXPECT_EQ(s.read_delay, 903168);
}

TEST_F(CdromCommands, SeekCompletionSetsReadingBitAndFarSeeksTakeLonger) {
    Guest g;
    g.setloc(5000);
    const u64 t0 = psx_cycle_count;
    EXPECT_EQ(g.command(0x15), std::vector<u8>({0x42}));
    ASSERT_NE(g.wait_irq(), ~0ull);
    // Four times 451584 cycles, against the 2,048 that SeekL takes in the table when no target was
    // set.
    EXPECT_EQ(psx_cycle_count - t0, 1806336u);
    EXPECT_EQ(g.response(), std::vector<u8>({0x22}));
    g.ack();
}

TEST_F(CdromCommands, PauseDelayGrowsWithTheReadPosition) {
    Guest g;
    g.start_read(0x80, 4500);
    ASSERT_NE(g.wait_irq(), ~0ull);
    g.response();
    // INT1 must be acknowledged before Pause is sent, or Pause would be queued and command() would
    // take the wrong response.
    g.ack();
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    // Read just before Pause with no time passing in between, so this is the position the delay is
    // computed from.
    const i32 lba = s.read_min * 4500 + s.read_sec * 75 + s.read_sect - 150;
    const u64 t0 = psx_cycle_count;
    EXPECT_EQ(g.command(0x09), std::vector<u8>({0x02}));
    ASSERT_NE(g.wait_irq(), ~0ull);
    // The position adds 42,596 cycles for each 4,500 sectors, rounded down: LBA 4500 gives
    // 1,167,180 in all. An idle Pause takes 5,000.
    EXPECT_EQ(psx_cycle_count - t0, 1124584u + (u64)lba * 42596 / 4500);
    EXPECT_EQ(g.response(), std::vector<u8>({0x02}));
}

// Opening the lid stops everything with INT5; while open, disc commands fail;
// two seconds later it closes and the first Getstat reports the shell bit once.
TEST_F(CdromCommands, LidOpenAndClose) {
    Guest g;
    g.send(0x01);  // leave INT3 unacknowledged: the lid interrupt waits for it
    debug_force_cd_reinsert();
    EXPECT_EQ(g.flag(), 3);
    // The disc is gone at once, although the INT5 that announces it is still waiting behind INT3.
    EXPECT_EQ(cdrom_has_disc(), 0);
    g.response();
    g.ack();
    EXPECT_EQ(g.flag(), 5);
    EXPECT_EQ(g.response(), std::vector<u8>({0x11, 0x08}));
    g.ack();

    EXPECT_EQ(g.command(0x01), std::vector<u8>({0x11}));
    EXPECT_EQ(g.command(0x06), std::vector<u8>({0x11}));
    g.ack();
    EXPECT_EQ(g.command(0x15), std::vector<u8>({0x15}));
    EXPECT_EQ(g.command(0x14, {0x01}), std::vector<u8>({0x11, 0x80}));
    g.send(0x1A);
    g.response();
    g.ack();
    ASSERT_NE(g.wait_irq(), ~0ull);
    EXPECT_EQ(g.flag(), 5);
    // The first byte is 0x19 where the table's GetID without a disc gives 0x18; bit 0 is set in
    // the status while the lid is open.
    EXPECT_EQ(g.response(), std::vector<u8>({0x19, 0x80}));
    g.ack();

    // Two seconds at 33,868,800 cycles each. The lid opened before the GetID wait, so its closing
    // time falls within this run.
    g.run(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1);
    // 0x12 is the motor bit plus the shell bit 0x10. Reading the status clears the shell bit, so
    // the second Getstat returns 0x02.
    EXPECT_EQ(g.command(0x01), std::vector<u8>({0x12}));
    EXPECT_EQ(g.command(0x01), std::vector<u8>({0x02}));
}

}  // namespace
