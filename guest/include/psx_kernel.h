/* Kernel calls of the BIOS for guest programs: events, critical sections,
 * pads, memory cards and files on them (guest/lib/psx_kernel.S). */
#ifndef PSX_GUEST_KERNEL_H
#define PSX_GUEST_KERNEL_H

/* Event classes and specs. */
#define EV_CLASS_VBLANK 0xF2000003u /* root counter 3: vblank */
#define EV_CLASS_SWCARD 0xF4000001u /* memory-card calls */
#define EV_SPEC_INTERRUPT 0x0002u
#define EV_SPEC_CARD_DONE 0x0004u
#define EV_SPEC_CARD_TIMEOUT 0x0100u
#define EV_SPEC_CARD_NEW 0x2000u
#define EV_SPEC_CARD_ERROR 0x8000u
#define EV_MODE_MARK 0x2000u

/* open() modes: read, write, create with a number of 8 KiB blocks. */
#define FILE_READ 0x0001u
#define FILE_WRITE 0x0002u
#define FILE_CREATE(blocks) (0x0200u | ((unsigned int)(blocks) << 16))

/* Pad buffers as the kernel fills them at vblank: status (0 = a pad
 * answered), its ID byte, then its data (buttons low, high, sticks). */
#define PAD_BUFFER_BYTES 34

/* A file found by firstfile/nextfile. */
struct KernelDirEntry {
    char name[20];
    unsigned int attr;
    unsigned int size;
    unsigned int next;
    unsigned int head;
    unsigned int system;
};

unsigned int k_open_event(unsigned int cls, unsigned int spec, unsigned int mode, void* handler);
int k_close_event(unsigned int event);
int k_wait_event(unsigned int event);
int k_test_event(unsigned int event);
int k_enable_event(unsigned int event);
int k_enter_critical(void);
void k_exit_critical(void);

int k_init_pad(unsigned char* buf1, int size1, unsigned char* buf2, int size2);
int k_start_pad(void);
void k_stop_pad(void);

void k_init_card(int pad_enable);
int k_start_card(void);
int k_stop_card(void);
int k_card_info(int port);
int k_card_read(int port, int frame, unsigned char* dst);
int k_card_write(int port, int frame, const unsigned char* src);

int k_open(const char* name, unsigned int mode);
int k_lseek(int fd, int offset, int whence);
int k_read(int fd, void* dst, int length);
int k_write(int fd, const void* src, int length);
int k_close(int fd);
int k_format(const char* device);
struct KernelDirEntry* k_firstfile(const char* pattern, struct KernelDirEntry* entry);
struct KernelDirEntry* k_nextfile(struct KernelDirEntry* entry);
int k_erase(const char* name);
int k_get_errno(void);

#endif
