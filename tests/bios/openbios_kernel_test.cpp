// Kernel calls of the BIOS image, called through the A0/B0/C0 vectors and
// stepped on the runtime's bus after a boot up to the shell; and the
// exception handler entered as the runtime enters it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bios_harness.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/memory.h"

namespace {

constexpr uint32_t A0 = 0xA0, B0 = 0xB0, C0 = 0xC0;
constexpr uint32_t kScratch = 0x80100000u;   // strings and buffers of the tests
constexpr uint32_t kCode = 0x80180000u;      // small routines the kernel calls back
constexpr uint32_t kMarker = 0x80180800u;    // word those routines write

// MIPS words for the callback routines.
constexpr uint32_t kJrRa = 0x03E00008u, kNop = 0u;
constexpr uint32_t li_v0(uint16_t v) { return 0x24020000u | v; }
constexpr uint32_t lui_t0(uint16_t v) { return 0x3C080000u | v; }
constexpr uint32_t li_t1(uint16_t v) { return 0x24090000u | v; }
constexpr uint32_t sw_t1_t0(uint16_t off) { return 0xAD090000u | off; }

class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        m = new BiosMachine(OPENBIOS_ROM);
        ASSERT_TRUE(m->run_until(0x80030000u, 3000000));
        m->text.clear();
    }
    void TearDown() override { delete m; }

    uint32_t put_string(uint32_t addr, const char* s) {
        std::memcpy(m->ram() + (addr & 0x1FFFFF), s, std::strlen(s) + 1);
        return addr;
    }
    std::string get_string(uint32_t addr) { return std::string((const char*)m->ram() + (addr & 0x1FFFFF)); }
    // A routine that stores value at kMarker + off and returns with v0 = ret.
    uint32_t put_marker_routine(uint32_t addr, uint16_t off, uint16_t value, uint16_t ret) {
        const uint32_t words[] = {lui_t0(0x8018), li_t1(value), sw_t1_t0(0x0800 + off), li_v0(ret), kJrRa, kNop};
        for (uint32_t i = 0; i < 6; ++i) m->wr32(addr + 4 * i, words[i]);
        return addr;
    }
    uint32_t evcb(uint32_t desc, uint32_t field) { return m->rd32(m->rd32(0x120) + (desc & 0xFFFF) * 28 + field * 4); }

    BiosMachine* m = nullptr;
};

TEST_F(Kernel, StringAndMemoryCalls) {
    const uint32_t hello = put_string(kScratch, "hello"), world = put_string(kScratch + 16, "world");
    const uint32_t buf = kScratch + 64;
    struct Case {
        uint32_t vec, fn, a0, a1, a2;
        uint32_t want;
    } cases[] = {
        {A0, 0x1B, hello, 0, 0, 5},                 // strlen
        {A0, 0x17, hello, hello, 0, 0},             // strcmp equal
        {A0, 0x18, hello, world, 5, (uint32_t)('h' - 'w')},  // strncmp
        {A0, 0x18, hello, put_string(kScratch + 48, "help"), 3, 0},  // strncmp prefix
        {A0, 0x25, 'q', 0, 0, 'Q'},                 // toupper
        {A0, 0x26, 'Q', 0, 0, 'q'},                 // tolower
        {A0, 0x10, put_string(kScratch + 32, " -42x"), 0, 0, (uint32_t)-42},  // atoi
        {A0, 0x1E, hello, 'l', 0, hello + 2},       // strchr
        {A0, 0x1F, hello, 'l', 0, hello + 3},       // strrchr
        {A0, 0x1E, hello, 'z', 0, 0},               // strchr: none
        {A0, 0x1B, 0, 0, 0, 0},                     // strlen(NULL)
    };
    for (const Case& c : cases)
        EXPECT_EQ(m->call(c.vec, c.fn, c.a0, c.a1, c.a2), c.want) << std::hex << c.vec << "/" << c.fn;

    EXPECT_EQ(m->call(A0, 0x19, buf, hello), buf);  // strcpy
    EXPECT_EQ(get_string(buf), "hello");
    m->call(A0, 0x15, buf, world);  // strcat
    EXPECT_EQ(get_string(buf), "helloworld");
    EXPECT_EQ(m->call(A0, 0x2B, buf + 2, 'x', 3), buf + 2);  // memset
    EXPECT_EQ(get_string(buf), "hexxxworld");
    m->call(A0, 0x2A, buf, world, 5);  // memcpy
    EXPECT_EQ(get_string(buf), "worldworld");
    m->call(A0, 0x2C, buf + 1, buf, 4);  // memmove, overlapping
    EXPECT_EQ(get_string(buf), "wworlworld");
    EXPECT_EQ(m->call(A0, 0x2D, buf, buf + 5, 3), (uint32_t)('w' - 'o'));  // memcmp "wwo", "wor"
    EXPECT_EQ(m->call(A0, 0x2D, buf + 2, buf + 6, 3), 0u);                // "orl", "orl"
}

TEST_F(Kernel, PrintfAndPutsGoThroughThePutcharVector) {
    const uint32_t fmt = put_string(kScratch, "%d|%5s|%-4x|%08X|%c|%u%%|%s");
    const uint32_t s = put_string(kScratch + 64, "ab");
    // printf's fifth and later arguments live on the caller's stack (call()
    // runs with sp = 0x801FF000).
    const uint32_t sp = 0x801FF000u;
    m->wr32(sp + 16, 0xBEEF);
    m->wr32(sp + 20, 'Z');
    m->wr32(sp + 24, 7);
    m->wr32(sp + 28, 0);
    m->call(A0, 0x3F, fmt, (uint32_t)-12, s, 0xBEEF);
    EXPECT_EQ(m->text, "-12|   ab|beef|0000BEEF|Z|7%|<NULL>");
    m->text.clear();
    m->call(A0, 0x3E, s);  // puts
    m->call(B0, 0x3F, s);
    EXPECT_EQ(m->text, "ab\nab\n");
}

TEST_F(Kernel, Heap) {
    m->call(A0, 0x39, kScratch, 0x1000);  // InitHeap
    const uint32_t p = m->call(A0, 0x33, 100), q = m->call(A0, 0x33, 100);
    ASSERT_NE(p, 0u);
    ASSERT_NE(q, 0u);
    EXPECT_GE(q, p + 100);
    EXPECT_EQ(p % 4, 0u);
    EXPECT_LT(q, kScratch + 0x1000);
    m->call(A0, 0x34, p);  // free
    EXPECT_EQ(m->call(A0, 0x33, 60), p) << "first fit reuses the freed block";
    EXPECT_EQ(m->call(A0, 0x33, 0x2000), 0u) << "larger than the heap";
    std::memset(m->ram() + (kScratch & 0x1FFFFF) + 0x800, 0xAA, 64);
    const uint32_t z = m->call(A0, 0x37, 4, 8);  // calloc
    ASSERT_NE(z, 0u);
    for (uint32_t i = 0; i < 32; i += 4) EXPECT_EQ(m->rd32(z + i), 0u);
    m->wr32(q, 0x12345678);
    const uint32_t r = m->call(A0, 0x38, q, 400);  // realloc grows
    ASSERT_NE(r, 0u);
    EXPECT_EQ(m->rd32(r), 0x12345678u);
}

TEST_F(Kernel, Events) {
    const uint32_t cls = 0xF2000003u, spec = 2;
    const uint32_t e = m->call(B0, 0x08, cls, spec, 0x2000, 0);  // OpenEvent, mark mode
    EXPECT_EQ(e, 0xF1000000u);
    EXPECT_EQ(evcb(e, 1), 0x1000u);
    EXPECT_EQ(m->call(B0, 0x07, cls, spec), 0u);  // DeliverEvent to a disabled event
    EXPECT_EQ(evcb(e, 1), 0x1000u);
    EXPECT_EQ(m->call(B0, 0x0B, e), 0u);           // TestEvent
    EXPECT_EQ(m->call(B0, 0x0A, e), 0u) << "WaitEvent on a disabled event returns at once";
    EXPECT_EQ(m->call(B0, 0x0C, e), 1u);           // EnableEvent
    EXPECT_EQ(evcb(e, 1), 0x2000u);
    m->call(B0, 0x07, cls, spec + 1);              // other spec: nothing
    EXPECT_EQ(evcb(e, 1), 0x2000u);
    m->call(B0, 0x07, cls, spec);
    EXPECT_EQ(evcb(e, 1), 0x4000u);
    EXPECT_EQ(m->call(B0, 0x0B, e), 1u);
    EXPECT_EQ(evcb(e, 1), 0x2000u);
    EXPECT_EQ(m->call(B0, 0x0B, e), 0u);
    m->call(B0, 0x07, cls, spec);
    m->call(B0, 0x20, cls, spec);                  // UnDeliverEvent
    EXPECT_EQ(evcb(e, 1), 0x2000u);
    m->call(B0, 0x07, cls, spec);
    EXPECT_EQ(m->call(B0, 0x0A, e), 1u);           // WaitEvent on a delivered event
    EXPECT_EQ(m->call(B0, 0x0D, e), 1u);           // DisableEvent
    EXPECT_EQ(evcb(e, 1), 0x1000u);

    // Call mode: DeliverEvent calls the handler.
    const uint32_t h = put_marker_routine(kCode, 0, 0x55, 0);
    const uint32_t f = m->call(B0, 0x08, 0xF0000011u, 0x20, 0x1000, h);
    EXPECT_EQ(f, 0xF1000001u);
    m->call(B0, 0x0C, f);
    m->call(B0, 0x07, 0xF0000011u, 0x20);
    EXPECT_EQ(m->rd32(kMarker), 0x55u);
    EXPECT_EQ(evcb(f, 1), 0x2000u) << "call mode leaves the event enabled";

    // Close frees the entry; EnableEvent on a free entry leaves it free.
    EXPECT_EQ(m->call(B0, 0x09, e), 1u);
    EXPECT_EQ(evcb(e, 1), 0u);
    EXPECT_EQ(m->call(B0, 0x0C, e), 1u);
    EXPECT_EQ(evcb(e, 1), 0u);
    // A full table answers 0xFFFFFFFF.
    const uint32_t count = m->rd32(0x124) / 28;
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) last = m->call(B0, 0x08, 0xF4000001u, i, 0x2000, 0);
    EXPECT_EQ(last, 0xFFFFFFFFu);
}

TEST_F(Kernel, Threads) {
    const uint32_t base = m->rd32(0x110);
    const uint32_t h = m->call(B0, 0x0E, 0x80123450u, 0x80150000u, 0x80160000u);  // OpenThread
    ASSERT_EQ(h, 0xFF000001u);
    const uint32_t t = base + 192;
    EXPECT_EQ(m->rd32(t), 0x4000u);
    EXPECT_EQ(m->rd32(t + 136), 0x80123450u);
    EXPECT_EQ(m->rd32(t + 12 + 4 * 28), 0x80150000u);  // sp
    EXPECT_EQ(m->rd32(t + 12 + 4 * 27), 0x80160000u);  // gp
    EXPECT_EQ(m->rd32(t + 148), 0x404u);
    // ChangeThread returns 1 without switching to the running thread, a
    // free thread or one outside the table.
    for (uint32_t target : {0xFF000000u, 0xFF000002u, 0xFF000009u})
        EXPECT_EQ(m->call(B0, 0x10, target), 1u) << std::hex << target;
    EXPECT_EQ(m->rd32(m->rd32(0x108)), base);
    EXPECT_EQ(m->call(B0, 0x0F, h), 1u);  // CloseThread
    EXPECT_EQ(m->rd32(t), 0x1000u);
    // Four TCBs: the main thread and three more.
    for (int i = 0; i < 3; ++i) EXPECT_NE(m->call(B0, 0x0E, kCode, 0x80150000u, 0), 0xFFFFFFFFu);
    EXPECT_EQ(m->call(B0, 0x0E, kCode, 0x80150000u, 0), 0xFFFFFFFFu);
}

TEST_F(Kernel, ExecClearsTheBssSetsTheStackAndCallsTheProgram) {
    // The program: stores 0x77 and its sp at kMarker, returns.
    const uint32_t words[] = {lui_t0(0x8018), li_t1(0x77), sw_t1_t0(0x0800), 0xAD1D0804u /* sw sp */,
                              kJrRa, kNop};
    for (uint32_t i = 0; i < 6; ++i) m->wr32(kCode + 4 * i, words[i]);
    const uint32_t bss = kScratch + 0x400;
    std::memset(m->ram() + (bss & 0x1FFFFF), 0xAA, 0x40);
    const uint32_t h = kScratch;  // header from pc0 on
    const uint32_t header[10] = {kCode, 0, kCode, 0x18, 0, 0, bss, 0x20, 0x801F0000u, 0x100};
    for (uint32_t i = 0; i < 10; ++i) m->wr32(h + 4 * i, header[i]);
    EXPECT_EQ(m->call(A0, 0x43, h, 0, 0), 1u);  // Exec
    EXPECT_EQ(m->rd32(kMarker), 0x77u);
    EXPECT_EQ(m->rd32(kMarker + 4), 0x801F0100u);
    for (uint32_t i = 0; i < 0x20; i += 4) EXPECT_EQ(m->rd32(bss + i), 0u);
    EXPECT_EQ(m->rd32(bss + 0x20), 0xAAAAAAAAu) << "only the BSS is cleared";
}

TEST_F(Kernel, UnimplementedCallReportsAndStops) {
    m->cpu.gpr[9] = 0x7E;
    m->cpu.gpr[29] = 0x801FF000u;
    m->pc = A0;
    m->run_until(0, 200000);
    EXPECT_NE(m->text.find("unimplemented kernel call A(7Eh)"), std::string::npos) << m->text;
}

// Enters the kernel's exception handler as the runtime does for an
// interrupt (k0 = handler from the vector, SR stack pushed, EPC = the
// interrupted address) and steps until it returns there.
class Handler : public Kernel {
protected:
    uint32_t handler() {
        const uint32_t w0 = m->rd32(0x80), w1 = m->rd32(0x84);
        return (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF);
    }
    void enter(uint32_t epc, uint32_t cause) {
        for (uint32_t r = 1; r < 32; ++r) m->cpu.gpr[r] = 0x1000u * r + 7;
        m->cpu.gpr[29] = 0x801FE000u;
        m->cpu.hi = 0x1111;
        m->cpu.lo = 0x2222;
        saved = m->cpu;
        uint32_t sr = 0x401u;
        m->cpu.cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xF) << 2);
        m->cpu.cop0[PSX_COP0_CAUSE] = cause;
        m->cpu.cop0[PSX_COP0_EPC] = epc;
        m->cpu.gpr[26] = handler();
        m->pc = handler();
    }
    CPUState saved{};
};

TEST_F(Handler, VblankInterruptDeliversTheEventAcknowledgesAndReturns) {
    const uint32_t e = m->call(B0, 0x08, 0xF2000003u, 2, 0x2000, 0);
    m->call(B0, 0x0C, e);
    // A root counter 1 event: its interrupt is pending but masked out.
    const uint32_t t1 = m->call(B0, 0x08, 0xF2000001u, 2, 0x2000, 0);
    m->call(B0, 0x0C, t1);
    // An interrupt chain element: first() returns 1, second() marks.
    const uint32_t first = put_marker_routine(kCode, 0, 0x11, 1);
    const uint32_t second = put_marker_routine(kCode + 0x40, 4, 0x22, 0);
    const uint32_t elem = kScratch + 0x200;
    m->wr32(elem + 0, 0);
    m->wr32(elem + 4, second);
    m->wr32(elem + 8, first);
    EXPECT_EQ(m->call(C0, 0x02, 0, elem), 1u);  // SysEnqIntRP

    // Root counter 0: masked in, its event delivered.
    const uint32_t t0 = m->call(B0, 0x08, 0xF2000000u, 2, 0x2000, 0);
    m->call(B0, 0x0C, t0);

    psx_write_word(0x1F801074u, 0x11u);         // I_MASK: vblank, root counter 0
    psx_irq_raise(0, 0);
    psx_irq_raise(4, 0);
    psx_irq_raise(5, 0);                        // timer 1, masked out
    const uint32_t epc = kCode + 0x100;
    enter(epc, 0x400);
    ASSERT_TRUE(m->run_until(epc, 200000)) << std::hex << m->pc;

    EXPECT_EQ(evcb(e, 1), 0x4000u);
    EXPECT_EQ(evcb(t1, 1), 0x2000u) << "a masked source is not served";
    EXPECT_EQ(m->rd32(kMarker), 0x11u);
    EXPECT_EQ(m->rd32(kMarker + 4), 0x22u);
    EXPECT_EQ(evcb(t0, 1), 0x4000u);
    EXPECT_EQ(psx_read_word(0x1F801070u) & 0x31u, 0x20u) << "vblank, timer 0 acknowledged; timer 1 left";
    // Registers as they were, k0 = the resume address, SR popped.
    for (uint32_t r = 1; r < 32; ++r)
        if (r != 26) EXPECT_EQ(m->cpu.gpr[r], saved.gpr[r]) << "r" << r;
    EXPECT_EQ(m->cpu.gpr[26], epc);
    EXPECT_EQ(m->cpu.hi, 0x1111u);
    EXPECT_EQ(m->cpu.lo, 0x2222u);
    EXPECT_EQ(m->cpu.cop0[PSX_COP0_SR] & 0x3Fu, 0x01u);
    // The interrupted context was saved into the current TCB.
    const uint32_t tcb = m->rd32(m->rd32(0x108));
    EXPECT_EQ(m->rd32(tcb + 136), epc);
    EXPECT_EQ(m->rd32(tcb + 12 + 4 * 30), saved.gpr[31]);
    EXPECT_EQ(m->call(C0, 0x03, 0, elem), 1u);  // SysDeqIntRP
    EXPECT_EQ(m->call(C0, 0x03, 0, elem), 0u);
}

TEST_F(Handler, SyscallBeyondTheNativeCodesReturnsAfterTheSyscall) {
    const uint32_t e = m->call(B0, 0x08, 0xF0000010u, 0x4000, 0x2000, 0);
    m->call(B0, 0x0C, e);
    const uint32_t epc = kCode + 0x200;
    enter(epc, 8u << 2);
    m->cpu.gpr[4] = 0x20;
    saved.gpr[4] = 0x20;
    ASSERT_TRUE(m->run_until(epc + 4, 200000)) << std::hex << m->pc;
    EXPECT_EQ(evcb(e, 1), 0x4000u);
    EXPECT_EQ(m->cpu.gpr[31], saved.gpr[31]);
    EXPECT_EQ(m->cpu.gpr[29], saved.gpr[29]);
}

TEST_F(Handler, CustomExitTakesTheSavedState) {
    const uint32_t buf = kScratch + 0x300;
    const uint32_t resume = kCode + 0x300;
    m->wr32(buf + 0, resume);          // ra
    m->wr32(buf + 4, 0x801FD000u);     // sp
    m->call(B0, 0x19, buf);            // SetCustomExitFromException
    enter(kCode + 0x400, 0x400);
    ASSERT_TRUE(m->run_until(resume, 200000)) << std::hex << m->pc;
    EXPECT_EQ(m->cpu.gpr[2], 1u);
    EXPECT_EQ(m->cpu.gpr[29], 0x801FD000u);
    m->call(B0, 0x18);                 // SetDefaultExitFromException
    enter(kCode + 0x400, 0x400);
    EXPECT_TRUE(m->run_until(kCode + 0x400, 200000)) << std::hex << m->pc;
}

}  // namespace
