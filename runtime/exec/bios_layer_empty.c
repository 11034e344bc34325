/* Default OpenBIOS layer for a build without generated BIOS code.
 *
 * The generated BIOS dispatch file defines these symbols (strong). Here they
 * are weak: when the generated file is linked, its definitions win and this
 * object is not even pulled from the archive; when it is absent, these
 * describe an image nobody can select (no rows, no image_id, not bundled). */
#include "runtime/exec/bios_backend.h"

__attribute__((weak)) const BiosDispatchEntry OpenBIOS_dispatch_table[1] = {{0xFFFFFFFFu, 0}};
__attribute__((weak)) const u32 OpenBIOS_dispatch_table_count = 0;
__attribute__((weak)) const KernelBody OpenBIOS_psx_bios_kernel_bodies[1] = {{0, 0, 0}};
__attribute__((weak)) const u32 OpenBIOS_psx_bios_kernel_body_count = 0;
__attribute__((weak)) const PsxBiosImage OpenBIOS_psx_bios_image = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
__attribute__((weak)) const PsxBiosLayout OpenBIOS_psx_bios_layout = {0, 0, 0xFFFFFFFFu};
