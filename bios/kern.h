/* Kernel internals shared by the kernel's C files, the ROM boot code and
 * the shell. */
#ifndef OPENBIOS_KERN_H
#define OPENBIOS_KERN_H

#include <stdarg.h>
#include "bios_layout.h"

/* Defines fixed-width types and volatile access to the hardware registers, and declares the state
   and calls through which C and assembly meet. The thread and event tables are dimensioned for the
   largest counts in bios_layout.h, while k_tcb_count and k_evcb_count hold the numbers k_boot_disc
   passes back to k_init_kernel for a setting SYSTEM.CNF leaves at zero. Failure values differ by
   family: k_open, k_read and k_write return -1, while k_erase, k_format and the program loaders
   return 0. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef int i32;

/* Volatile makes each access reach the device, so polling loops reread the register and writes
   keep their order. */
#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

/* I/O registers (KSEG1). */
#define IO_I_STAT       0xBF801070u
#define IO_I_MASK       0xBF801074u
#define IO_DPCR         0xBF8010F0u
#define IO_DICR         0xBF8010F4u
#define IO_T_COUNT(n)   (0xBF801100u + 0x10u * (n))
#define IO_T_MODE(n)    (0xBF801104u + 0x10u * (n))
#define IO_T_TARGET(n)  (0xBF801108u + 0x10u * (n))
/* The ports REG1 to REG3 change meaning with the index last written here, so set it before using
   them. */
#define IO_CD_INDEX     0xBF801800u
#define IO_CD_REG1      0xBF801801u
#define IO_CD_REG2      0xBF801802u
#define IO_CD_REG3      0xBF801803u
#define IO_GP0          0xBF801810u
#define IO_GP1          0xBF801814u

/* Interrupt-chain element (SysEnqIntRP). */
typedef struct IntRP {
    /* The order of the four words is what programs hand in: second lies at offset 4, ahead of
       first at offset 8. */
    struct IntRP* next;
    u32 (*second)(u32);
    u32 (*first)(void);
    u32 unused;
} IntRP;

/* Kernel state (kern_main.c). */
extern u32 k_current_slot;
extern u32 k_tcb_count;
extern u32 k_evcb_count;
/* Rows are counted in words but the TCB_OFF_ values in bytes: TCB_OFF_EPC, 136, is element 34. */
extern u32 k_tcbs[TCB_MAX][TCB_SIZE / 4];
extern u32 k_evcbs[EVCB_MAX][EVCB_SIZE / 4];
extern void* k_a0_table[0xC0];
extern void* k_b0_table[0x60];
extern void* k_c0_table[0x20];

/* Assembly (kern_vectors.S). */
void k_a0_dispatch(void);
void k_b0_dispatch(void);
void k_c0_dispatch(void);
void k_exception(void);
void k_unimpl_a0(void);
void k_unimpl_b0(void);
void k_unimpl_c0(void);
void k_return_from_exception(void);
int k_save_state(u32* buf);
void k_restore_state(u32* buf, int value) __attribute__((noreturn));
int k_change_thread(u32 handle);
int k_enter_critical(void);
void k_exit_critical(void);
void k_vec_putchar(int c);
int k_call_program(u32 entry, u32 a0, u32 a1, u32 sp, u32 gp);
void k_halt(void) __attribute__((noreturn));

/* kern_main.c */
void k_init_kernel(u32 tcbs, u32 events);
void k_install_vectors(void);
void k_unimplemented(u32 vector, u32 fn) __attribute__((noreturn));
void k_exception_main(u32* tcb);
u32 k_thread_switch_target(u32 handle);
int k_printf(const char* fmt, ...);
int k_vprintf(const char* fmt, va_list ap);
int k_puts(const char* s);
void* k_memset(void* dst, int c, u32 n);
void* k_memcpy(void* dst, const void* src, u32 n);
u32 k_strlen(const char* s);
u32 k_deliver_event(u32 cls, u32 spec);

/* kern_disc.c */
void k_gpu_init(void);
/* Colours are 0xBBGGRR in spite of the parameter name: 0x0000FF is pure red. */
void k_screen_clear(u32 rgb);
void k_draw_text(int x, int y, const char* s, u32 rgb);
void k_fill_rect(int x, int y, int w, int h, u32 rgb);
void k_message(const char* line1, const char* line2);
void k_cd_init(void);
void k_boot_disc(void) __attribute__((noreturn));
/* The header starts at the program counter word, file offset 0x10, not at the file's first byte. */
int k_exec(u32* header, u32 a0, u32 a1);
int k_load_exec(const char* name, u32 stack_base, u32 stack_size);
int k_load_test(const char* name, u32* header);

/* kern_sio.c: pads and card frames. Card results: */
#define K_CARD_OK 0
#define K_CARD_NONE (-1)  /* no card answered */
#define K_CARD_ERROR (-2) /* the card answered wrongly */
#define K_FRAME_BYTES 128u
#define K_CARD_FRAMES 1024u
void k_sio_reset(void);
void k_pad_vblank(void);
u32 k_init_pad(u8* buf1, u32 size1, u8* buf2, u32 size2);
u32 k_start_pad(void);
void k_stop_pad(void);
int k_card_read_frame(u32 port, u32 frame, u8* dst);
int k_card_write_frame(u32 port, u32 frame, const u8* src);
int k_card_identify(u32 port);
void k_card_event(int result);
void k_init_card(u32 pad_enable);
u32 k_start_card(void);
u32 k_stop_card(void);
u32 k_card_info(u32 chan);
u32 k_card_read(u32 chan, u32 frame, u8* dst);
u32 k_card_write(u32 chan, u32 frame, const u8* src);
void k_new_card(void);
u32 k_card_status(u32 slot);
u32 k_card_wait(u32 slot);

/* kern_card.c: files on memory cards. */
struct DirEntry;
void k_card_forget_directories(void);
/* The upper half of mode is the block count for a new file: 0x00030200 creates one of 3 blocks,
   24576 bytes; zero counts as 1. */
int k_open(const char* path, u32 mode);
int k_close(int fd);
int k_lseek(int fd, int offset, int whence);
int k_read(int fd, u8* dst, int length);
int k_write(int fd, const u8* src, int length);
u32 k_erase(const char* path);
struct DirEntry* k_firstfile(const char* path, struct DirEntry* out);
struct DirEntry* k_nextfile(struct DirEntry* out);
u32 k_format(const char* path);
int k_get_errno(void);
int k_get_error(int fd);

#endif
