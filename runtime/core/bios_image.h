/* The active BIOS image as the core sees it: its descriptor (kernel window,
 * ROM copy offset, shell window) and the kernel-body rows of its generated
 * layer, which the code guard's kernel bless checks. The execution layer's
 * BIOS backends fill them when a backend is activated (psx_bios_activate);
 * they are null / zero before that. */
#ifndef PSX_BIOS_IMAGE_H
#define PSX_BIOS_IMAGE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Image descriptor (56 bytes). */
typedef struct PsxBiosImage {
    u32 kbless_ram_lo;      /* kernel window start (RAM) */
    u32 kbless_ram_hi;      /* one past its end */
    u32 kbless_rom_off;     /* ROM offset the window is copied from */
    u32 shell_entry_phys;   /* RAM address the shell runs at; 0 = none */
    u32 deliver_event_ret;  /* DeliverEvent return anchor; 0 = unknown */
    u32 size;               /* image file size in bytes */
    u32 crc32;              /* CRC-32 of the whole file */
    u32 image_wordsum;      /* 32-bit sum of the image's words */
    const char* sha256;     /* 64 lower-case hex characters */
    const char* image_id;   /* name the backend is found by */
    u32 bundled;            /* 1 = ships with the program */
} PsxBiosImage;

/* Kernel-body row: the RAM range [body_start, body_end) of the translated
 * function that holds dispatch_key; sorted by dispatch_key. */
typedef struct KernelBody {
    u32 dispatch_key;
    u32 body_start;
    u32 body_end;
} KernelBody;

extern PsxBiosImage psx_bios_image;
extern const KernelBody* psx_bios_kernel_bodies;
extern u32 psx_bios_kernel_body_count;

PSX_EXTERN_C_END

#endif
