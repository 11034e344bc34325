/* The memory card, through the port's registers and through the BIOS. The
 * host puts a freshly formatted card in port 1 and none in port 2, then
 * checks the card file this program leaves behind: a file GTCARD of one
 * block whose first 1 KiB holds pattern(i), and a deleted file GTTEMP.
 * Runs under the BIOS, booted from its own disc. */
#include "psx_kernel.h"
#include "sio_util.h"
#include "testlib.h"

#define FRAME 128
#define FILE_BYTES 1024

static unsigned char pattern(int i) { return (unsigned char)(i * 7 + (i >> 7) + 1); }

static unsigned char s_send[140], s_want[140];

/* Read of a frame: command, address, then 128 + 2 bytes to clock the data,
 * its checksum and the end byte out. */
static void read_frame_transcript(const char* name, int frame, const unsigned char* data, unsigned char end) {
    static const unsigned char head[] = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D};
    unsigned char sum = (unsigned char)((frame >> 8) ^ frame);
    int i;
    for (i = 0; i < 140; ++i) s_send[i] = 0;
    s_send[0] = 0x81;
    s_send[1] = 0x52;
    s_send[4] = (unsigned char)(frame >> 8);
    s_send[5] = (unsigned char)frame;
    for (i = 0; i < 8; ++i) s_want[i] = head[i];
    s_want[8] = (unsigned char)(frame >> 8);
    s_want[9] = (unsigned char)frame;
    for (i = 0; i < FRAME; ++i) {
        s_want[10 + i] = data[i];
        sum ^= data[i];
    }
    s_want[138] = sum;
    s_want[139] = end;
    sio_transcript(name, 0, s_send, s_want, 140);
}

static void registers(void) {
    static const unsigned char id_send[] = {0x81, 0x53, 0, 0, 0, 0, 0, 0};
    static const unsigned char id_want[] = {0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80};
    static const unsigned char none_send[] = {0x81, 0x52};
    static const unsigned char none_want[] = {0xFF, 0xFF};
    unsigned char frame[FRAME];
    int i, ack, v;
    sio_transcript("identify", 0, id_send, id_want, 8);

    for (i = 0; i < FRAME; ++i) frame[i] = 0;
    frame[0] = 'M';
    frame[1] = 'C';
    frame[127] = 0x0E;
    read_frame_transcript("read of the header frame", 0, frame, 0x47);
    for (i = 0; i < FRAME; ++i) frame[i] = 0xFF;
    read_frame_transcript("read of frame 0x400: FF and end byte FF", 0x400, frame, 0xFF);

    /* No card in port 2: the select goes unanswered. */
    sio_select(1);
    v = sio_xfer(none_send[0], &ack);
    sio_deselect();
    t_check("no card in port 2", v == none_want[0] && !ack);
}

/* A write of frame 0x400 stores nothing and ends with status FF (and, as
 * every write does, clears the card's FLAG). */
static void register_write_out_of_range(void) {
    int i, ack, v, status = -1;
    sio_select(0);
    for (i = 0; i < 138; ++i) {
        unsigned int b = i == 0 ? 0x81 : i == 1 ? 0x57 : i == 4 ? 0x04 : 0;
        if (i == 134) b = 0x04; /* checksum: MSB ^ LSB ^ 128 x 00 */
        v = sio_xfer(b, &ack);
        if (i == 137) status = v;
    }
    sio_deselect();
    t_eq("write of frame 0x400 answers FF", (unsigned)status, 0xFF);
}

/* Card events: which of done / timeout / new / error came. */
static unsigned int ev_done, ev_timeout, ev_new, ev_error;

static void open_card_events(void) {
    ev_done = k_open_event(EV_CLASS_SWCARD, EV_SPEC_CARD_DONE, EV_MODE_MARK, 0);
    ev_timeout = k_open_event(EV_CLASS_SWCARD, EV_SPEC_CARD_TIMEOUT, EV_MODE_MARK, 0);
    ev_new = k_open_event(EV_CLASS_SWCARD, EV_SPEC_CARD_NEW, EV_MODE_MARK, 0);
    ev_error = k_open_event(EV_CLASS_SWCARD, EV_SPEC_CARD_ERROR, EV_MODE_MARK, 0);
    k_enable_event(ev_done);
    k_enable_event(ev_timeout);
    k_enable_event(ev_new);
    k_enable_event(ev_error);
}

/* 'D' done, 'T' timeout, 'N' new card, 'E' error, '-' none. */
static char card_event(void) {
    if (k_test_event(ev_done)) return 'D';
    if (k_test_event(ev_timeout)) return 'T';
    if (k_test_event(ev_new)) return 'N';
    if (k_test_event(ev_error)) return 'E';
    return '-';
}

static unsigned char s_buf[FILE_BYTES];

static void card_calls(void) {
    unsigned char frame[FRAME];
    int i, same;
    open_card_events();
    k_init_card(0);
    k_start_card();

    k_card_info(0x00);
    t_eq("card info, port 1: a new card", (unsigned)card_event(), 'N');
    k_card_info(0x10);
    t_eq("card info, port 2: no card", (unsigned)card_event(), 'T');
    register_write_out_of_range();
    k_card_info(0x00);
    t_eq("card info after a write command", (unsigned)card_event(), 'D');

    t_eq("card read of frame 0", (unsigned)k_card_read(0x00, 0, frame), 1);
    t_eq("... done", (unsigned)card_event(), 'D');
    t_check("... the header", frame[0] == 'M' && frame[1] == 'C');
    t_eq("card read of frame 0x400 refused", (unsigned)k_card_read(0x00, 0x400, frame), 0);
    t_eq("card read in port 2", (unsigned)k_card_read(0x10, 0, frame), 1);
    t_eq("... times out", (unsigned)card_event(), 'T');

    t_eq("format bu00:", (unsigned)k_format("bu00:"), 1);

    for (i = 0; i < FILE_BYTES; ++i) s_buf[i] = pattern(i);
    {
        int fd = k_open("bu00:GTCARD", FILE_CREATE(1));
        t_check("create GTCARD", fd >= 0);
        t_eq("write 1 KiB", (unsigned)k_write(fd, s_buf, FILE_BYTES), FILE_BYTES);
        t_eq("close", (unsigned)k_close(fd), (unsigned)fd);
    }
    t_eq("create again refused", (unsigned)k_open("bu00:GTCARD", FILE_CREATE(1)), 0xFFFFFFFFu);
    for (i = 0; i < FILE_BYTES; ++i) s_buf[i] = 0;
    {
        int fd = k_open("bu00:GTCARD", FILE_READ);
        t_check("open GTCARD", fd >= 0);
        t_eq("read 1 KiB", (unsigned)k_read(fd, s_buf, FILE_BYTES), FILE_BYTES);
        t_eq("seek to 512", (unsigned)k_lseek(fd, 512, 0), 512);
        t_eq("read a frame there", (unsigned)k_read(fd, frame, FRAME), FRAME);
        k_close(fd);
    }
    for (same = 1, i = 0; i < FILE_BYTES; ++i) same &= s_buf[i] == pattern(i);
    t_check("read back what was written", same);
    t_check("the frame at 512", frame[0] == pattern(512) && frame[127] == pattern(639));

    {
        int fd = k_open("bu00:GTTEMP", FILE_CREATE(1));
        t_check("create GTTEMP", fd >= 0);
        k_close(fd);
        t_eq("erase GTTEMP", (unsigned)k_erase("bu00:GTTEMP"), 1);
        t_eq("erase again", (unsigned)k_erase("bu00:GTTEMP"), 0);
    }
    {
        struct KernelDirEntry e;
        struct KernelDirEntry* found = k_firstfile("bu00:GT*", &e);
        t_check("firstfile finds GTCARD", found && e.name[0] == 'G' && e.name[2] == 'C' && e.name[6] == 0);
        t_eq("... of one block", found ? e.size : 0, 8192);
        t_check("nextfile finds nothing more", k_nextfile(&e) == 0);
    }
    t_eq("open of a missing file", (unsigned)k_open("bu00:NOSUCH", FILE_READ), 0xFFFFFFFFu);
    t_eq("open in port 2", (unsigned)k_open("bu10:GTCARD", FILE_READ), 0xFFFFFFFFu);
}

int main(void) {
    k_enter_critical();
    registers();
    card_calls();
    t_finish();
    return 0;
}
