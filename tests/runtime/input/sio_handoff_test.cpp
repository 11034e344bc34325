// The card hand-off workaround (I_MASK bit-7 hold, torn-read and unstick
// pulses), when it is on, and the present hold during card transfers.
#include <cstring>
#include <fstream>

#include "sio_harness.h"

namespace {

using namespace siotest;

constexpr u32 kW1 = 0xA6C10, kW2 = 0xB4E30, kW3 = 0xB4E38;

class SioHandoff : public SioTest {
protected:
    TempDir dir;
    void SetUp() override {
        SioTest::SetUp();
        const std::string rom = dir.file("rom.bin");
        std::ofstream(rom, std::ios::binary) << std::string(512 * 1024, '\0');
        memory_init(rom.c_str());
        const MemcardSlotConfig cfg[2] = {{nullptr, 1}, {nullptr, 0}};
        ASSERT_EQ(memcard_init_slots(dir.path.c_str(), cfg), 1);
        words(5, 1, 0);  // the driver waits, work pending
    }
    static void words(u32 w1, u32 w2, u32 w3) {
        u8* ram = memory_get_ram_ptr();
        std::memcpy(ram + kW1, &w1, 4);
        std::memcpy(ram + kW2, &w2, 4);
        std::memcpy(ram + kW3, &w3, 4);
    }
    static void torn_read() { transfer(0, {0x81, 0x52, 0x00}); }
    static int log_count(u8 kind) {
        i32 count = 0;
        const SioHandoffRecord* log = sio_get_card_handoff(nullptr, &count);
        int n = 0;
        for (i32 i = 0; i < count && i < (i32)SIO_HANDOFF_ENTRIES; ++i) n += log[i].kind == kind;
        return n;
    }
    // Writes to I_MASK that clear bit 7, as a guest store does.
    static int clears_held(int writes) {
        int held = 0;
        for (int i = 0; i < writes; ++i) {
            interrupt_write_mask_masked(0x80, 0xFFFFFFFFu, 32);
            interrupt_write_mask_masked(0x00, 0xFFFFFFFFu, 32);
            held += (i_mask & 0x80) != 0;
        }
        return held;
    }
    static void set_switch(const char* v) {
        if (v) setenv("PSX_ZIB_CARD_UNSTICK", v, 1);
        else unsetenv("PSX_ZIB_CARD_UNSTICK");
        sio_testing_reread_switches();
    }
};

// On the game's own disc: a torn read pulses interrupt 7, I_MASK bit 7 is
// held 32 times in a row, and the unstick pulses stop after 128.
TEST_F(SioHandoff, GameDiscTornReadHoldAndUnstickEpisode) {
    sio_card_unstick_set_game_disc(1);
    torn_read();
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    EXPECT_EQ(log_count(1), 1);
    EXPECT_EQ(log_count(9), 1);
    EXPECT_TRUE(i_stat & kIrqSioBit);
    EXPECT_EQ(sio_should_defer_thread_switch(), 1);

    EXPECT_EQ(clears_held(33), 32);
    EXPECT_EQ(i_mask & 0x80, 0u) << "the 33rd write cleared it";

    // The first pulse came with the torn read's close; the rest at most one
    // per 17,640 cycles.
    int pulses = 0;
    for (int step = 0; step < 400; ++step) {
        i_stat = 0;
        psx_cycle_count += 17640 / 2;
        sio_zib_card_unstick_pump();
        pulses += (i_stat & kIrqSioBit) != 0;
    }
    EXPECT_EQ(pulses, 127);
    EXPECT_EQ(log_count(6), 128);

    // Once the driver has finished, nothing is held.
    words(5, 0, 1);
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);

    // Power-on starts without the episode: nothing armed, logged or held.
    words(5, 1, 0);
    sio_init();
    EXPECT_EQ(sio_card_handoff_armed(), 0);
    EXPECT_EQ(log_count(1), 0);
    EXPECT_EQ(sio_should_defer_thread_switch(), 0);
    EXPECT_EQ(clears_held(1), 0);
}

// Any other disc, or the switch at 0: nothing is held or pulsed.
TEST_F(SioHandoff, OffByDefaultOnOtherDiscsAndWhenSwitchedOff) {
    struct Case {
        const char* env;
        int game_disc;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"0", 1}}) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        set_switch(c.env);
        sio_card_unstick_set_game_disc(c.game_disc);
        i_stat = 0;
        torn_read();
        EXPECT_EQ(i_stat & kIrqSioBit, 0u);
        EXPECT_EQ(clears_held(3), 0);
        for (int i = 0; i < 10; ++i) {
            psx_cycle_count += 20000;
            sio_zib_card_unstick_pump();
        }
        EXPECT_EQ(i_stat & kIrqSioBit, 0u);
    }
    // The switch forces it on for any disc.
    set_switch("1");
    sio_card_unstick_set_game_disc(0);
    torn_read();
    EXPECT_TRUE(i_stat & kIrqSioBit);
    set_switch(nullptr);
}

// Presents wait while a card transfer progresses, for ten frames at most.
TEST_F(SioHandoff, PresentHoldFollowsCardProgress) {
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    begin(0);
    for (u8 b : {0x81, 0x52, 0x00}) exchange(b);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0) << "no progress for ten frames";
    exchange(0x00);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    end();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}

}  // namespace
