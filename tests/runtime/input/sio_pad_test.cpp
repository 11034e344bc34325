// The pad protocol: transcripts of digital, analog and configuration-mode
// transfers, motors, the mode lock and the host setters.
#include "sio_harness.h"

namespace {

using namespace siotest;

// A digital pad in slot 0 with nothing in slot 1. The button word is active low and sent low byte
// first, so 0xFFFE appears as FE FF in the answers. The four stick values differ so that a swapped
// axis shows up.
class SioPad : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        sio_set_pad_connected(0, 1);
        sio_set_pad_state_slot(0, 0xFFFE);  // Select held
        sio_set_pad_sticks(0, 0x10, 0x20, 0x30, 0x40);
    }
    // Sends bytes to slot 0; checks the answers and that every byte but the
    // last was acknowledged.
    static void expect(const std::vector<u8>& sent, const std::vector<u8>& want) {
        // transfer() returns one answer per byte sent, so both lists must have the same length.
        const auto r = transfer(0, sent);
        EXPECT_EQ(answers(r), want);
        EXPECT_EQ(acks(r), acked_but_last(want.size()));
    }
    // Byte 3 is the switch: 1 enters configuration mode, 0 leaves it. Five bytes suffice even when
    // the pad is analog and a full answer would take nine, as the mode lock test does.
    static void enter_config() { transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00}); }
};

TEST_F(SioPad, DigitalPoll) {
    const u32 seq = sio_get_seq();
    expect({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFE, 0xFF});
    // The sequence number goes up by one per byte exchanged.
    EXPECT_EQ(sio_get_seq(), seq + 5);
}

TEST_F(SioPad, AnalogPollSendsTheSticksRightThenLeft) {
    // The low digit of the ID counts the 16-bit words after 0x5A: 0x41 gives 3 + 2 = 5 bytes, 0x73
    // gives 3 + 6 = 9.
    sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
    expect({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0xFE, 0xFF, 0x30, 0x40, 0x10, 0x20});
}

TEST_F(SioPad, ConfigurationModeAnswersF3WithTheSticks) {
    // The entering transfer is itself still answered as a digital poll; F3 starts with the next
    // one.
    expect({0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0xFE, 0xFF});
    expect({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0xFE, 0xFF, 0x30, 0x40, 0x10, 0x20});
    expect({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00});
    // Nine bytes, the full length of an F3 answer, with zero arguments. The loop fills in the
    // address and the command.
    const std::vector<u8> query(9, 0x00);
    struct Case {
        u8 cmd;
        std::vector<u8> want;
    };
    const Case cases[] = {
        {0x46, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {0x47, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {0x4C, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {0x4D, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x4F, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        std::vector<u8> sent = query;
        sent[0] = 0x01;
        sent[1] = c.cmd;
        expect(sent, c.want);
    }
    // Leaving configuration mode: the digital poll again.
    expect({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
    expect({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFE, 0xFF});
}

// Set mode 0x44 switches to analog and locks; a host request waits while the
// mode is locked and is taken at the start of the first transfer after the
// guest unlocks (the guest's own 0x44 cancels what was pending, so the host,
// which asks every frame, asks again).
TEST_F(SioPad, ModeLockHoldsHostRequestsBack) {
    // Byte 3 of 0x44 picks the mode (1 is analog) and byte 4 the lock (3 locks, 2 unlocks). The
    // pad must be in configuration mode for it, hence the enter and leave transfers around each
    // one.
    enter_config();
    transfer(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    sio_request_pad_type(0, 0);
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "locked";
    // 0 is a waiting request for digital; -1 would mean that none is pending.
    EXPECT_EQ(sio::g_pads.type_req[0], 0) << "still pending";
    enter_config();
    transfer(0, {0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0});  // unlock
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    sio_request_pad_type(0, 0);
    // The request is only queued here. The next transfer takes it before answering, so that poll
    // already has the five-byte digital form.
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    expect({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFE, 0xFF});
    EXPECT_EQ(sio_get_pad_analog(0), 0);
}

TEST_F(SioPad, MotorMapRoutesPollBytesToTheMotors) {
    transfer(0, {0x01, 0x42, 0x00, 0xC0, 0x40});
    // Start at 1 so that the zeros must come from the call.
    u8 small = 1, large = 1;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0u);
    EXPECT_EQ(large, 0u) << "power-on map drives no motor";

    enter_config();
    // The map gives each poll byte from index 3 on a motor: 00 is the small one, 01 the large one,
    // FF none. The next poll therefore sends 0xC0 to the small motor and 0x40 to the large one.
    transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    transfer(0, {0x01, 0x42, 0x00, 0xC0, 0x40});
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xC0u);
    EXPECT_EQ(small, 0xC0u);
    EXPECT_EQ(large, 0x40u);

    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0u);
    EXPECT_EQ(small | large, 0u);
    sio_set_pad_connected(0, 1);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0u) << "disconnecting stopped the motors";
}

// A refused command shows as FF without an ACK on the second byte; the address byte before it is
// still acknowledged. In legacy mode 0x45 and 0x43 get F3 answers outside configuration mode, but
// 0x43 doesn't enter it and 0x44 is refused.
TEST_F(SioPad, PadsWithoutConfigurationOrInLegacyMode) {
    sio_set_pad_config_capable(0, 0);
    auto r = transfer(0, {0x01, 0x43});
    EXPECT_EQ(answers(r), (std::vector<u8>{0xFF, 0xFF}));
    EXPECT_EQ(acks(r), (std::vector<bool>{true, false}));

    sio_set_pad_config_capable(0, 1);
    sio_set_legacy_cfg(1);
    expect({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00});
    expect({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
    expect({0x01, 0x42, 0x00, 0x00, 0x00}, {0xFF, 0x41, 0x5A, 0xFE, 0xFF});  // still out of config
    r = transfer(0, {0x01, 0x44});
    EXPECT_EQ(answers(r), (std::vector<u8>{0xFF, 0xFF}));
    EXPECT_EQ(acks(r), (std::vector<bool>{true, false}));
    // SetUp doesn't call this setter itself, so the test puts the mode back.
    sio_set_legacy_cfg(0);
}

TEST_F(SioPad, EmptySlotAnswersFFWithoutAck) {
    const auto r = transfer(1, {0x01});
    EXPECT_EQ(r[0].answer, 0xFF);
    EXPECT_FALSE(r[0].ack);
}

TEST_F(SioPad, HostSetters) {
    sio_request_pad_type(0, 0);
    EXPECT_EQ(sio::g_pads.type_req[0], -1) << "already digital";
    // Takes effect at once, with no transfer in between, unlike a request.
    sio_set_pad_analog(0, 1, 1, 2, 3, 4);
    sio_request_pad_type(0, 1);
    EXPECT_EQ(sio::g_pads.type_req[0], -1) << "already analog";
    u8 st[4];
    sio_get_pad_sticks(0, st);
    // Each value lands in its own decimal digit, 1 + 20 + 300 + 4000, so one comparison checks
    // both values and order.
    EXPECT_EQ(st[0] + st[1] * 10 + st[2] * 100 + st[3] * 1000, 4321);
    // The port has slots 0 and 1 only. Other numbers read as a centred stick, no buttons held and
    // not connected, and a write to them is dropped; slot 0 keeps the 0xFFFE from SetUp.
    sio_get_pad_sticks(2, st);
    EXPECT_EQ(st[3], 0x80u);
    sio_set_pad_state_slot(5, 0);
    EXPECT_EQ(sio_get_pad_buttons_slot(5), 0xFFFFu);
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFEu);
    EXPECT_EQ(sio_get_pad_connected(3), 0);
}

}  // namespace
