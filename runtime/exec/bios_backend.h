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
#include "runtime/core/cpu_state.h"
#include "runtime/exec/dispatch.h"

PSX_EXTERN_C_BEGIN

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
/* psx_bios_image, psx_bios_kernel_bodies and psx_bios_kernel_body_count:
 * runtime/core/bios_image.h. */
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
