/* Loads code into RAM at run time and calls it: overlay 1 is read from the
 * disc (CD-ROM, DMA channel 3) into OVL_ADDR and called, then overlay 2 is
 * read over it at the same address and called, then overlay 1 again. Each
 * result is checked against the host's own copy of the computation. After
 * each phase the program waits a few vblanks (a quiet point for a capture). */
#include "ovl_api.h"
#include "psx_regs.h"
#include "testlib.h"

#define CD_STATUS PSX_REG8(0x1F801800u)
#define CD_REG1 PSX_REG8(0x1F801801u)
#define CD_REG2 PSX_REG8(0x1F801802u)
#define CD_REG3 PSX_REG8(0x1F801803u)

#define CALLS 24u
#define LOOP 300u

static unsigned char sector[2048];

static void cd_ack(void) {
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_CDROM);
}

static unsigned int cd_wait(void) {
    for (unsigned int i = 0; i < 4000000u; ++i) {
        CD_STATUS = 1;
        unsigned int code = CD_REG3 & 7u;
        if (!code) continue;
        while (CD_STATUS & 0x20u) (void)CD_REG1;
        cd_ack();
        return code;
    }
    return 0;
}

static unsigned int cd_command(unsigned int cmd, const unsigned char* params, unsigned int n) {
    while (CD_STATUS & 0x80u) {}
    cd_ack();
    CD_STATUS = 0;
    for (unsigned int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = (unsigned char)cmd;
    return cd_wait();
}

static unsigned char bcd(unsigned int v) { return (unsigned char)(((v / 10u) << 4) | (v % 10u)); }

/* Reads count sectors from lba into dst, each moved by DMA channel 3. */
static int cd_read(unsigned int lba, unsigned int count, void* dst) {
    unsigned int a = lba + 150u;
    unsigned char loc[3] = {bcd(a / 4500u), bcd((a / 75u) % 60u), bcd(a % 75u)};
    unsigned char mode = 0x80u;
    if (cd_command(0x0E, &mode, 1) != 3) return 0;
    if (cd_command(0x02, loc, 3) != 3) return 0;
    if (cd_command(0x06, 0, 0) != 3) return 0;
    PSX_REG32(PSX_DMA_DPCR) |= 0x8000u;
    for (unsigned int s = 0; s < count; ++s) {
        if (cd_wait() != 1) return 0;
        CD_STATUS = 0;
        CD_REG3 = 0x80; /* want data */
        PSX_REG32(PSX_DMA_MADR(PSX_DMA_CDROM)) = (unsigned int)dst + s * 2048u;
        PSX_REG32(PSX_DMA_BCR(PSX_DMA_CDROM)) = 0x00010200u;
        PSX_REG32(PSX_DMA_CHCR(PSX_DMA_CDROM)) = 0x11000000u;
        while (PSX_REG32(PSX_DMA_CHCR(PSX_DMA_CDROM)) & 0x01000000u) {}
        CD_STATUS = 0;
        CD_REG3 = 0x00;
    }
    if (cd_command(0x09, 0, 0) == 3) cd_wait();
    return 1;
}

static unsigned int le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
}

/* The first sector and size of a file in the root directory. */
static int iso_find(const char* name, unsigned int* lba, unsigned int* size) {
    unsigned int n = 0;
    while (name[n]) ++n;
    if (!cd_read(16, 1, sector)) return 0;
    unsigned int dir = le32(sector + 156 + 2), dir_size = le32(sector + 156 + 10);
    for (unsigned int off = 0; off < dir_size; off += 2048u) {
        if (!cd_read(dir + off / 2048u, 1, sector)) return 0;
        for (unsigned int p = 0; p + 33 < 2048u && sector[p];) {
            const unsigned char* rec = sector + p;
            unsigned int len = rec[32], same = len >= n;
            for (unsigned int i = 0; same && i < n; ++i) same = rec[33 + i] == (unsigned char)name[i];
            if (same && (len == n || rec[33 + n] == ';')) {
                *lba = le32(rec + 2);
                *size = le32(rec + 10);
                return 1;
            }
            p += rec[0];
        }
    }
    return 0;
}

static int load_overlay(const char* name) {
    unsigned int lba, size;
    if (!iso_find(name, &lba, &size) || size == 0 || size > OVL_MAX_BYTES) return 0;
    return cd_read(lba, (size + 2047u) / 2048u, (void*)OVL_ADDR);
}

static unsigned int expect(int which, unsigned int n) {
    unsigned int acc = which == 1 ? 1u : 0x811C9DC5u;
    for (unsigned int i = 0; i < n; ++i) {
        if (which == 1) {
            acc = ovl1_step(acc, i);
        } else {
            acc = ovl2_step(acc, i);
            acc = (acc ^ (acc >> 13)) + 3u;
        }
    }
    return acc;
}

/* Waits for n vblanks by their latched interrupt request (bounded). */
static void wait_vblanks(int n) {
    while (n-- > 0) {
        PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_VBLANK);
        for (unsigned int i = 0; i < 2000000u && !(PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_VBLANK)); ++i) {}
    }
}

static void phase(const char* file, int which, const char* name) {
    t_check(name, load_overlay(file));
    OvlMain f = (OvlMain)OVL_ADDR;
    unsigned int bad = 0;
    for (unsigned int c = 0; c < CALLS; ++c)
        if (f(LOOP + c) != expect(which, LOOP + c)) ++bad;
    t_eq(name, bad, 0);
    wait_vblanks(50);
}

int main(void) {
    phase("OVL1.BIN", 1, "phase1");
    phase("OVL2.BIN", 2, "phase2");
    phase("OVL1.BIN", 1, "phase3");
    t_finish();
}
