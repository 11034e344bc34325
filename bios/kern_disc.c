/* Kernel: screen output, the CD-ROM driver, ISO 9660 lookup, SYSTEM.CNF,
 * PS-X EXE loading and the disc boot. */
#include "kern.h"

/* Brings up the display and the disc drive, then finds, loads and calls the program a disc names.
   k_boot_disc drives the sequence: k_cd_init, iso_find for SYSTEM.CNF, parse_cnf to fill BootConf
   and k_boot_name, load_exe to place the payload in RAM and its header in k_exe_header, and k_exec
   to call it. k_load_exec reaches the same loader through k_load_test. Directory lookups and the
   loader share the scratch buffer k_sector, so whatever is needed from it must be copied out
   before the next read. Boot failures go to k_message and then halt. */
extern const unsigned char k_font5x7[64][7];

/* Colours as the GPU takes them (0xBBGGRR). */
#define COL_BG     0x301808u
#define COL_TEXT   0xF0F0F0u
/* Red is the low byte: F0 red with 40 green and 40 blue. */
#define COL_ERROR  0x4040F0u

/* ------------------------------------------------------------------ GPU */

static void gpu_wait_cmd(void) {
    /* Bit 26 says the GPU can take a command word. The count bounds the wait, and on running out
       the caller writes its command anyway. */
    for (u32 i = 0; i < 100000u; ++i)
        if (REG32(IO_GP1) & (1u << 26)) return;
}

static void gp0(u32 w) { REG32(IO_GP0) = w; }

void k_gpu_init(void) {
    /* The reset comes first because it would undo the settings below; it also blanks the display,
       which stays off until the last write. */
    REG32(IO_GP1) = 0x00000000u;     /* reset */
    REG32(IO_GP1) = 0x08000001u;     /* 320x240, NTSC, 15-bit */
    REG32(IO_GP1) = 0x05000000u;     /* display start 0,0 */
    /* Start 0x260 and end 0xC60 are 2560 video clocks apart, which at 8 clocks a pixel gives 320
       pixels. */
    REG32(IO_GP1) = 0x06C60260u;     /* horizontal range */
    REG32(IO_GP1) = 0x07040010u;     /* vertical range */
    gpu_wait_cmd();
    gp0(0xE1000400u);                /* draw mode: drawing to display allowed */
    gp0(0xE3000000u);                /* drawing area 0,0 .. 319,239 */
    /* The corner is inclusive, with y from bit 10 up and x in the low bits. */
    gp0(0xE4000000u | (239u << 10) | 319u);
    gp0(0xE5000000u);                /* offset 0,0 */
    REG32(IO_GP1) = 0x03000000u;     /* display on */
}

/* The GPU's fill command works in 16-pixel columns, so x is rounded down and w up: x 20 becomes 16
   and w 20 becomes 32. It ignores the drawing area and offset. Use solid_rect where exact pixels
   matter. */
void k_fill_rect(int x, int y, int w, int h, u32 bgr) {
    gpu_wait_cmd();
    gp0(0x02000000u | (bgr & 0xFFFFFFu));
    gp0(((u32)y << 16) | ((u32)x & 0xFFF0u));
    gp0(((u32)h << 16) | (((u32)w + 15u) & 0xFFF0u));
}

void k_screen_clear(u32 bgr) { k_fill_rect(0, 0, 320, 240, bgr); }

/* Draws a flat rectangle at pixel precision, clipped to the drawing area and moved by the offset
   that k_gpu_init sets. */
static void solid_rect(int x, int y, int w, int h, u32 bgr) {
    gpu_wait_cmd();
    gp0(0x60000000u | (bgr & 0xFFFFFFu));
    gp0(((u32)y << 16) | ((u32)x & 0xFFFFu));
    gp0(((u32)h << 16) | (u32)w);
}

/* Draws text at 2x scale (12 pixels per character, 16 per line). */
void k_draw_text(int x, int y, const char* s, u32 bgr) {
    /* A glyph is 10 pixels wide, so the last column it may start in is 309. The rest of a longer
       string is dropped, not wrapped. */
    for (; *s && x < 320 - 10; ++s, x += 12) {
        int c = (unsigned char)*s;
        const unsigned char* g;
        if (c >= 'a' && c <= 'z') c -= 32;
        /* The font covers 0x20 to 0x5F, so after folding lower case anything else becomes '?',
           which keeps the index within 0..63. */
        if (c < 0x20 || c > 0x5F) c = '?';
        g = k_font5x7[c - 0x20];
        for (int row = 0; row < 7; ++row) {
            int col = 0;
            while (col < 5) {
                int run;
                if (!(g[row] & (0x10 >> col))) {
                    ++col;
                    continue;
                }
                /* Neighbouring set pixels become one rectangle to save GPU commands. Bit 4 is the
                   leftmost column: row 0x1B (11011) gives two rectangles 4 pixels wide, at x and x
                   + 6. */
                run = col;
                while (run < 5 && (g[row] & (0x10 >> run))) ++run;
                solid_rect(x + col * 2, y + row * 2, (run - col) * 2, 2, bgr);
                col = run;
            }
        }
    }
}

/* Messages keep a 16-pixel margin on both sides of the 320-pixel screen:
 * 24 characters of 12 pixels a line. */
#define MSG_MARGIN    16
#define MSG_LINE_CHARS ((320 - 2 * MSG_MARGIN) / 12)
#define MSG_LINE_STEP 18

/* Draws s from row y in lines that fit the screen, broken at spaces (a word
 * longer than a line is cut); returns the row below the last line. */
static int draw_wrapped(int y, const char* s, u32 bgr) {
    char line[MSG_LINE_CHARS + 1];
    while (*s) {
        int n = 0, cut = 0;
        while (*s == ' ') ++s;
        /* Trailing spaces would otherwise draw an empty line and move y down. */
        if (!*s) break;
        while (s[n] && n < MSG_LINE_CHARS) ++n;
        cut = n;
        /* The line ends inside a word, so back up to the last space. "SYSTEM.CNF not found on the
           disc." has 't' at index 24, so the cut falls on the space at 23 and "the disc." goes to
           the next line. */
        if (s[n] && s[n] != ' ') {
            while (cut > 0 && s[cut] != ' ') --cut;
            /* With no space to break at, the word is split; a cut of 0 would never advance s. */
            if (cut == 0) cut = n;
        }
        for (int i = 0; i < cut; ++i) line[i] = s[i];
        line[cut] = 0;
        k_draw_text(MSG_MARGIN, y, line, bgr);
        y += MSG_LINE_STEP;
        s += cut;
    }
    return y;
}

/* A boot failure: shown on screen and over the text channel. */
void k_message(const char* line1, const char* line2) {
    int y;
    k_printf("openbios: %s%s%s\n", line1, line2 ? " " : "", line2 ? line2 : "");
    k_screen_clear(COL_BG);
    /* A one-line first message ends at row 114, which puts the second at 120. */
    y = draw_wrapped(96, line1, COL_ERROR);
    if (line2) draw_wrapped(y + 6, line2, COL_TEXT);
}

/* -------------------------------------------------------------- CD-ROM */

#define CD_POLL_LIMIT 4000000u

enum { CD_GETSTAT = 0x01, CD_SETLOC = 0x02, CD_READN = 0x06, CD_PAUSE = 0x09,
       CD_INIT = 0x0A, CD_SETMODE = 0x0E };

static u8 cd_resp[16];
static u32 cd_resp_len;
/* First byte of the latest non-empty response, which is the drive status for the commands used
   here. */
static u8 cd_stat;

static void cd_ack(void) {
    REG8(IO_CD_INDEX) = 1;
    /* At index 1 this port holds the interrupt flags, and writing ones clears them. */
    REG8(IO_CD_REG3) = 0x1F;
    /* I_STAT bits are cleared by writing zero, so this drops the CD-ROM bit and leaves other
       pending interrupts alone. */
    REG32(IO_I_STAT) = ~(1u << 2);
}

/* Waits for the next interrupt of the controller; returns its code (1..5),
 * 0 on a timeout. The response bytes land in cd_resp. */
static u32 cd_wait_irq(void) {
    for (u32 i = 0; i < CD_POLL_LIMIT; ++i) {
        u32 code;
        REG8(IO_CD_INDEX) = 1;
        code = REG8(IO_CD_REG3) & 7u;
        if (!code) continue;
        cd_resp_len = 0;
        /* Bit 5 is set while response bytes remain. They are taken before cd_ack, since the
           acknowledge lets the controller deliver its next interrupt and response. */
        while ((REG8(IO_CD_INDEX) & 0x20u) && cd_resp_len < sizeof cd_resp)
            cd_resp[cd_resp_len++] = REG8(IO_CD_REG1);
        if (cd_resp_len) cd_stat = cd_resp[0];
        cd_ack();
        return code;
    }
    return 0;
}

/* Sends one command and returns its first interrupt code: 3 when accepted, 5 on an error, 0 on a
   timeout. Commands that answer twice need a further cd_wait_irq by the caller. */
static u32 cd_command(u32 cmd, const u8* params, u32 n) {
    for (u32 i = 0; i < CD_POLL_LIMIT && (REG8(IO_CD_INDEX) & 0x80u); ++i) {}
    /* Drops an interrupt left from before, so that the wait below sees this command's own answer. */
    cd_ack();
    REG8(IO_CD_INDEX) = 1;
    REG8(IO_CD_REG3) = 0x40; /* empty the parameter FIFO */
    /* Index 0 turns REG2 into the parameter FIFO and REG1 into the command port. The parameters
       must be in before the command byte, which starts execution. */
    REG8(IO_CD_INDEX) = 0;
    for (u32 i = 0; i < n; ++i) REG8(IO_CD_REG2) = params[i];
    REG8(IO_CD_REG1) = (u8)cmd;
    return cd_wait_irq();
}

/* Packs 0..99 as two decimal digits: 74 becomes 0x74. */
static u8 bcd(u32 v) { return (u8)(((v / 10u) << 4) | (v % 10u)); }

static int cd_ready;

void k_cd_init(void) {
    u8 mode = 0x80; /* double speed, 2048-byte sectors */
    /* Cleared first, so each early return leaves the drive marked as not ready. */
    cd_ready = 0;
    if (cd_command(CD_INIT, 0, 0) != 3) return;
    /* Init answers twice, 3 on acceptance and 2 on completion; the second must be taken before
       another command is sent. */
    if (cd_wait_irq() != 2) return;
    if (cd_command(CD_SETMODE, &mode, 1) != 3) return;
    /* Refreshes cd_stat, whose lid bit k_boot_disc tests next. */
    if (cd_command(CD_GETSTAT, 0, 0) != 3) return;
    cd_ready = 1;
}

/* Reads count 2048-byte sectors from lba. Each sector goes to dst (when
 * non-null, advanced per sector) or, when dst is null, to buf. */
static int cd_read(u32 lba, u32 count, u8* dst, u8* buf) {
    /* Disc addresses start two seconds, or 150 sectors, before sector 0. Sector 16 becomes 166,
       which is 00:02:16 in minutes, seconds and frames. */
    u32 a = lba + 150;
    u8 loc[3];
    int ok = 1;
    loc[0] = bcd(a / 4500u);
    loc[1] = bcd((a / 75u) % 60u);
    loc[2] = bcd(a % 75u);
    if (cd_command(CD_SETLOC, loc, 3) != 3) return 0;
    if (cd_command(CD_READN, 0, 0) != 3) return 0;
    for (u32 s = 0; s < count; ++s) {
        u8* out = dst ? dst + s * 2048u : buf;
        /* Code 1 announces one sector ready; anything else, a timeout included, ends the read. */
        if (cd_wait_irq() != 1) {
            ok = 0;
            break;
        }
        REG8(IO_CD_INDEX) = 0;
        REG8(IO_CD_REG3) = 0x80; /* want data */
        for (u32 i = 0; i < 2048u; ++i) out[i] = REG8(IO_CD_REG2);
        REG8(IO_CD_INDEX) = 0;
        /* Withdraws the request so that it can be raised afresh for the next sector. */
        REG8(IO_CD_REG3) = 0x00;
    }
    /* READN runs on until paused, so the pause is sent after a failure too. Its completion
       interrupt is consumed here to keep it from the next command. */
    if (cd_command(CD_PAUSE, 0, 0) == 3) cd_wait_irq();
    return ok;
}

/* ------------------------------------------------------------ ISO 9660 */

static u8 k_sector[2048];
/* Holds a whole sector because cd_read stores 2048 bytes whatever the file size. */
static char k_cnf[2048];
static char k_boot_name[128];

/* Builds the value from bytes because directory fields may sit at unaligned addresses, which a
   word load on this CPU would fault on. */
static u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

static int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

/* Compares a directory record's name (without ";1") with want[0..n). */
static int name_eq(const u8* rec, const char* want, u32 n) {
    u32 len = rec[32];
    const u8* name = rec + 33;
    for (u32 i = 0; i < len; ++i)
        if (name[i] == ';') {
            len = i;
            break;
        }
    /* A file without an extension may be recorded with a bare dot: "README.;1" shrinks to "README"
       and matches that name. */
    if (len && name[len - 1] == '.' && (n == 0 || want[n - 1] != '.')) --len;
    if (len != n) return 0;
    for (u32 i = 0; i < n; ++i)
        if (upper(name[i]) != upper((unsigned char)want[i])) return 0;
    return 1;
}

/* Looks up path (components separated by '\' or '/') from the root.
 * Returns 1 with the file's first sector and size. */
static int iso_find(const char* path, u32* lba, u32* size) {
    u32 dir_lba, dir_size;
    /* Sector 16 holds the primary volume descriptor: type 1, then the mark "CD001". */
    if (!cd_read(16, 1, 0, k_sector)) return 0;
    if (k_sector[0] != 1 || k_sector[1] != 'C' || k_sector[2] != 'D' || k_sector[3] != '0' ||
        k_sector[4] != '0' || k_sector[5] != '1')
        return 0;
    /* The root directory's own record is embedded at offset 156, with its first sector at +2 and
       byte size at +10. */
    dir_lba = le32(k_sector + 156 + 2);
    dir_size = le32(k_sector + 156 + 10);
    while (*path == '\\' || *path == '/') ++path;
    while (*path) {
        const char* end = path;
        int found = 0, is_dir = 0;
        while (*end && *end != '\\' && *end != '/') ++end;
        for (u32 off = 0; off < dir_size && !found; off += 2048u) {
            if (!cd_read(dir_lba + off / 2048u, 1, 0, k_sector)) return 0;
            for (u32 p = 0; p + 33 < 2048u;) {
                const u8* rec = k_sector + p;
                /* Records do not cross sectors, so a zero length means padding up to the next one. */
                if (rec[0] == 0) break;
                /* A record has 33 fixed bytes and at least one of name. A shorter or overhanging
                   length ends the search of this sector. */
                if (p + rec[0] > 2048u || rec[0] < 34) break;
                if (name_eq(rec, path, (u32)(end - path))) {
                    *lba = le32(rec + 2);
                    *size = le32(rec + 10);
                    is_dir = (rec[25] & 2) != 0;
                    found = 1;
                    break;
                }
                p += rec[0];
            }
        }
        if (!found) return 0;
        path = end;
        while (*path == '\\' || *path == '/') ++path;
        if (*path) {
            if (!is_dir) return 0;
            /* The caller's lba and size double as working storage, so after a failure they may
               hold a parent directory's values. */
            dir_lba = *lba;
            dir_size = *size;
        }
    }
    return 1;
}

/* ------------------------------------------------------------ SYSTEM.CNF */

static u32 parse_hex(const char* s) {
    /* Stops at the first character that is not a hex digit; a value without digits gives 0, which
       k_boot_disc treats as not set. "10" means 16. */
    u32 v = 0;
    while (*s == ' ' || *s == '\t') ++s;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    for (;; ++s) {
        int c = upper((unsigned char)*s);
        if (c >= '0' && c <= '9') v = (v << 4) | (u32)(c - '0');
        else if (c >= 'A' && c <= 'F') v = (v << 4) | (u32)(c - 'A' + 10);
        else break;
    }
    return v;
}

typedef struct BootConf {
    int has_boot;
    u32 tcb, event, stack;
} BootConf;

/* Value of "KEY = value" lines; BOOT keeps its path without "cdrom:" and
 * without the ";1" version. */
static void parse_cnf(char* text, BootConf* conf) {
    /* Keys match without regard to case, unknown ones are skipped, and a repeated key overrides
       the earlier line. */
    char* line = text;
    conf->has_boot = 0;
    conf->tcb = conf->event = conf->stack = 0;
    while (*line) {
        char* end = line;
        char* key;
        char* val;
        u32 klen = 0;
        while (*end && *end != '\n' && *end != '\r') ++end;
        key = line;
        while (*key == ' ' || *key == '\t') ++key;
        while (key[klen] && key[klen] != ' ' && key[klen] != '\t' && key[klen] != '=' &&
               key + klen < end)
            ++klen;
        val = key + klen;
        while (val < end && (*val == ' ' || *val == '\t')) ++val;
        if (val < end && *val == '=') {
            /* The line end is overwritten for a while so the value reads as a string of its own,
               then put back because the search for the next line depends on it. */
            char saved = *end;
            ++val;
            while (val < end && (*val == ' ' || *val == '\t')) ++val;
            *end = 0;
            if (klen == 4 && upper(key[0]) == 'B' && upper(key[1]) == 'O' && upper(key[2]) == 'O' &&
                upper(key[3]) == 'T') {
                u32 n = 0;
                const char* p = val;
                if (upper(p[0]) == 'C' && upper(p[1]) == 'D' && upper(p[2]) == 'R' &&
                    upper(p[3]) == 'O' && upper(p[4]) == 'M' && p[5] == ':')
                    p += 6;
                while (*p == '\\' || *p == '/') ++p;
                /* "cdrom:\GAME.EXE;1" leaves "GAME.EXE". The bound keeps one byte for the
                   terminator. */
                while (*p && *p != ';' && *p != ' ' && *p != '\t' && n + 1 < sizeof k_boot_name)
                    k_boot_name[n++] = *p++;
                k_boot_name[n] = 0;
                conf->has_boot = n > 0;
            } else if (klen == 3 && upper(key[0]) == 'T' && upper(key[1]) == 'C' &&
                       upper(key[2]) == 'B') {
                conf->tcb = parse_hex(val);
            } else if (klen == 5 && upper(key[0]) == 'E' && upper(key[1]) == 'V' &&
                       upper(key[2]) == 'E' && upper(key[3]) == 'N' && upper(key[4]) == 'T') {
                conf->event = parse_hex(val);
            } else if (klen == 5 && upper(key[0]) == 'S' && upper(key[1]) == 'T' &&
                       upper(key[2]) == 'A' && upper(key[3]) == 'C' && upper(key[4]) == 'K') {
                conf->stack = parse_hex(val);
            }
            *end = saved;
        }
        line = end;
        while (*line == '\n' || *line == '\r') ++line;
    }
}

/* ---------------------------------------------------------- PS-X EXE */

/* Header words from offset 0x10 of the file. */
enum { H_PC0, H_GP0, H_TADDR, H_TSIZE, H_DADDR, H_DSIZE, H_BADDR, H_BSIZE, H_SADDR, H_SSIZE };
static u32 k_exe_header[16];
/* Used by k_exec when a header names no stack; a STACK line in SYSTEM.CNF replaces it. */
static u32 k_default_stack = EXE_DEFAULT_SP;

/* Accepts the KUSEG, KSEG0 and KSEG1 views of RAM from 64 KiB up to 2 MiB, keeping programs off
   the kernel's low memory. Comparing size with the room left avoids an overflowing sum: 0x80010000
   allows up to 0x1F0000 bytes. */
static int ram_range_ok(u32 addr, u32 size) {
    u32 p = addr & 0x1FFFFFFFu;
    if ((addr >> 29) != 4 && (addr >> 29) != 0 && (addr >> 29) != 5) return 0;
    return p >= 0x10000u && p < 0x200000u && size <= 0x200000u - p;
}

/* Loads the file at path; fills k_exe_header. 0 ok, else an error text. */
static const char* load_exe(const char* path) {
    u32 lba, size, t_size, full, rest;
    u8* dst;
    if (!iso_find(path, &lba, &size)) return "was not found on the disc";
    if (size == 0) return "is empty";
    if (!cd_read(lba, 1, 0, k_sector)) return "cannot be read";
    if (size < 8 || k_sector[0] != 'P' || k_sector[1] != 'S' || k_sector[2] != '-' || k_sector[3] != 'X' ||
        k_sector[4] != ' ' || k_sector[5] != 'E' || k_sector[6] != 'X' || k_sector[7] != 'E')
        return "is not a PS-X EXE";
    /* Also keeps the subtraction of the header sector below from wrapping. */
    if (size < 2048u) return "has a bad header";
    /* Copied now because the tail of the payload may reuse k_sector. */
    for (u32 i = 0; i < 16; ++i) k_exe_header[i] = le32(k_sector + 0x10 + 4 * i);
    t_size = k_exe_header[H_TSIZE];
    if (t_size == 0 || t_size > size - 2048u || !ram_range_ok(k_exe_header[H_TADDR], t_size))
        return "has a bad header";
    if (k_exe_header[H_BSIZE] && !ram_range_ok(k_exe_header[H_BADDR], k_exe_header[H_BSIZE]))
        return "has a bad header";
    dst = (u8*)(0x80000000u | (k_exe_header[H_TADDR] & 0x1FFFFFu));
    full = t_size / 2048u;
    rest = t_size % 2048u;
    if (full && !cd_read(lba + 1, full, dst, 0)) return "cannot be read";
    /* cd_read stores whole sectors, so the tail goes through k_sector to avoid writing past the
       payload. For 5000 bytes, two sectors load directly and 904 bytes are copied from sector lba
       + 3. */
    if (rest) {
        if (!cd_read(lba + 1 + full, 1, 0, k_sector)) return "cannot be read";
        k_memcpy(dst + full * 2048u, k_sector, rest);
    }
    return 0;
}

/* Clears the BSS, sets up the stack and gp and calls the program. */
int k_exec(u32* h, u32 a0, u32 a1) {
    u32 sp;
    if (!h) return 0;
    /* A BSS outside program RAM is left uncleared, and the program still starts. */
    if (h[H_BSIZE] && ram_range_ok(h[H_BADDR], h[H_BSIZE])) {
        volatile u8* b = (volatile u8*)(0x80000000u | (h[H_BADDR] & 0x1FFFFFu));
        for (u32 i = 0; i < h[H_BSIZE]; ++i) b[i] = 0;
    }
    sp = h[H_SADDR] ? h[H_SADDR] + h[H_SSIZE] : k_default_stack;
    /* Comes back when the program returns. Its result is dropped, so the 1 below means it was
       called, not that it succeeded. */
    k_call_program(h[H_PC0], a0, a1, sp, h[H_GP0]);
    return 1;
}

/* A(41h): loads a file's payload and copies its header (from pc0 on). */
int k_load_test(const char* name, u32* header) {
    const char* err;
    const char* p = name;
    if (!p) return 0;
    if (upper(p[0]) == 'C' && upper(p[1]) == 'D' && upper(p[2]) == 'R' && upper(p[3]) == 'O' &&
        upper(p[4]) == 'M' && p[5] == ':')
        p += 6;
    /* Sets up the drive on first use, or again if the last attempt failed. */
    if (!cd_ready) k_cd_init();
    {
        u32 n = 0;
        while (p[n] && p[n] != ';' && n + 1 < sizeof k_boot_name) {
            k_boot_name[n] = p[n];
            ++n;
        }
        k_boot_name[n] = 0;
    }
    err = load_exe(k_boot_name);
    if (err) {
        k_printf("openbios: %s %s\n", k_boot_name, err);
        return 0;
    }
    /* Copies sixteen words, so the caller's buffer needs 64 bytes; a null header still loads the
       payload. */
    if (header) k_memcpy(header, k_exe_header, sizeof k_exe_header);
    return 1;
}

/* B(51h) LoadExec(file, stack base, stack size). */
int k_load_exec(const char* name, u32 stack_base, u32 stack_size) {
    u32 h[16];
    if (!k_load_test(name, h)) return 0;
    /* A zero base keeps the stack the header names. The change is made in the local copy, leaving
       k_exe_header as loaded. */
    if (stack_base) {
        h[H_SADDR] = stack_base;
        h[H_SSIZE] = stack_size;
    }
    return k_exec(h, 1, 0);
}

/* --------------------------------------------------------------- boot */

void k_boot_disc(void) {
    BootConf conf;
    u32 lba, size;
    const char* err;
    k_cd_init();
    /* Status bit 4 means the lid is open or has been opened. */
    if (!cd_ready || (cd_stat & 0x10u)) {
        k_message("No disc in the drive.", 0);
        k_halt();
    }
    if (!iso_find("SYSTEM.CNF", &lba, &size)) {
        k_message("SYSTEM.CNF not found on the disc.", "Cannot start the disc.");
        k_halt();
    }
    /* Leaves room for the terminator; text beyond the first 2047 bytes is ignored. */
    if (size > sizeof k_cnf - 1) size = sizeof k_cnf - 1;
    if (!cd_read(lba, 1, 0, (u8*)k_cnf)) {
        k_message("SYSTEM.CNF cannot be read.", 0);
        k_halt();
    }
    k_cnf[size] = 0;
    parse_cnf(k_cnf, &conf);
    if (!conf.has_boot) {
        k_message("SYSTEM.CNF has no BOOT line.", 0);
        k_halt();
    }
    /* If just one count is given, the other keeps its current value. */
    if (conf.tcb || conf.event)
        k_init_kernel(conf.tcb ? conf.tcb : k_tcb_count, conf.event ? conf.event : k_evcb_count);
    if (conf.stack) k_default_stack = conf.stack;
    err = load_exe(k_boot_name);
    if (err) {
        k_message(k_boot_name, err);
        k_halt();
    }
    k_printf("openbios: starting %s\n", k_boot_name);
    /* Writes the CPU status register: bit 0 enables interrupts and bit 10 unmasks the hardware
       interrupt line. */
    __asm__ volatile("mtc0 %0, $12" : : "r"(0x401u));
    {
        int status = k_exec(k_exe_header, 0, 0);
        k_printf("openbios: %s returned %d\n", k_boot_name, status);
    }
    /* The function is declared noreturn, so a program that comes back ends up here. */
    k_halt();
}
