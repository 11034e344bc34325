/* BIOS backends: the generated code of one BIOS image together with the
 * descriptor that recognises the image and says where its kernel and shell
 * live. The build lists its backends in psx_bios_registry; start-up
 * activates the one that matches the chosen BIOS file.
 *
 * A generated BIOS layer (prefix OpenBIOS_) exports, as data only:
 *   OpenBIOS_dispatch_table[] / OpenBIOS_dispatch_table_count
 *   OpenBIOS_psx_bios_kernel_bodies[] / OpenBIOS_psx_bios_kernel_body_count
 *   OpenBIOS_psx_bios_image       (PsxBiosImage)
 *   OpenBIOS_psx_bios_layout      (PsxBiosLayout)
 * A build without a generated BIOS layer links bios_layer_empty.c, whose weak
 * definitions describe no image (no table rows, no image_id), so nothing is
 * found in the registry and start-up reports that no BIOS is available. */
#ifndef PSX_BIOS_BACKEND_H
#define PSX_BIOS_BACKEND_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
#include "runtime/exec/dispatch.h"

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

/* Image facts the descriptor does not carry: the shell's length in RAM and
 * the ROM key of its first byte, and the one key whose unknown dispatch is
 * silently dropped (0xFFFFFFFF = none). */
typedef struct PsxBiosLayout {
    u32 shell_ram_len;
    u32 shell_rom_key;
    u32 silent_unknown_key;
} PsxBiosLayout;

typedef void (*PsxBiosDispatchFn)(CPUState* cpu, u32 target);
typedef void (*PsxBiosDispatchCallFn)(CPUState* cpu, u32 target, u32 return_to);

/* Backend record. The first five fields are the published record; the
 * dispatch table and layout follow so that activation can hand them to the
 * runtime's dispatcher. */
typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const KernelBody* kernel_bodies;
    u32 kernel_body_count;
    const BiosDispatchEntry* table;
    u32 table_count;
    const PsxBiosLayout* layout;
} PsxBiosBackend;

/* Generated OpenBIOS layer (weak empty defaults in bios_layer_empty.c). */
extern const BiosDispatchEntry OpenBIOS_dispatch_table[];
extern const u32 OpenBIOS_dispatch_table_count;
extern const KernelBody OpenBIOS_psx_bios_kernel_bodies[];
extern const u32 OpenBIOS_psx_bios_kernel_body_count;
extern const PsxBiosImage OpenBIOS_psx_bios_image;
extern const PsxBiosLayout OpenBIOS_psx_bios_layout;

/* Runtime-owned entries of the OpenBIOS backend. */
void OpenBIOS_psx_dispatch(CPUState* cpu, u32 target);
void OpenBIOS_psx_dispatch_call(CPUState* cpu, u32 target, u32 return_to);
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;

/* Registry. */
extern const PsxBiosBackend* const psx_bios_registry[];
extern const u32 psx_bios_registry_count;

/* Active state: null / all zero before activation. */
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const KernelBody* psx_bios_kernel_bodies;
extern u32 psx_bios_kernel_body_count;
/* Tables of the active backend used by the dispatcher. */
extern const BiosDispatchEntry* psx_bios_table;
extern u32 psx_bios_table_count;
extern PsxBiosLayout psx_bios_layout;

void psx_dispatch(CPUState* cpu, u32 target);
void psx_dispatch_call(CPUState* cpu, u32 target, u32 return_to);

const PsxBiosBackend* psx_bios_find(const char* name);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const PsxBiosBackend* backend);

PSX_EXTERN_C_END

#endif
