// BIOS backend registry and the active backend.
#include "runtime/exec/bios_backend.h"

#include <cstring>

#include "runtime/exec/bios_hle.h"

extern "C" {

// Keeps the list of BIOS backends built into the program and the globals that describe the active
// one. psx_bios_activate copies a backend's image, tables and layout into those globals, after
// which psx_dispatch and psx_dispatch_call forward through the active record's function pointers.
// Before activation both return without doing anything, so a backend has to be looked up and
// activated before guest code is run. The lookups return pointers into the constant registry,
// which the caller must not free.
void OpenBIOS_psx_dispatch(CPUState* cpu, u32 target) { psx_dispatch_impl(cpu, target, 0); }

void OpenBIOS_psx_dispatch_call(CPUState* cpu, u32 target, u32 return_to) {
    psx_dispatch_impl(cpu, target, return_to);
}

const PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &OpenBIOS_psx_bios_image,
    OpenBIOS_psx_dispatch,
    OpenBIOS_psx_dispatch_call,
    OpenBIOS_psx_bios_kernel_bodies,
    // The counts live in the generated layer; they are constant data there,
    // so reading them while this record is initialised is safe.
    OpenBIOS_psx_bios_kernel_body_count,
    OpenBIOS_dispatch_table,
    OpenBIOS_dispatch_table_count,
    &OpenBIOS_psx_bios_layout,
};

const PsxBiosBackend* const psx_bios_registry[] = {&OpenBIOS_psx_bios_backend};
const u32 psx_bios_registry_count = sizeof(psx_bios_registry) / sizeof(psx_bios_registry[0]);

const PsxBiosBackend* psx_bios_active = nullptr;
const BiosDispatchEntry* psx_bios_table = nullptr;
u32 psx_bios_table_count = 0;
PsxBiosLayout psx_bios_layout = {0, 0, 0xFFFFFFFFu};

}  // extern "C"


extern "C" {

void psx_dispatch(CPUState* cpu, u32 target) {
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(cpu, target);
}

void psx_dispatch_call(CPUState* cpu, u32 target, u32 return_to) {
    if (psx_bios_active && psx_bios_active->dispatch_call)
        psx_bios_active->dispatch_call(cpu, target, return_to);
}

const PsxBiosBackend* psx_bios_find(const char* name) {
    if (!name) return nullptr;
    for (u32 i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        // A record without an image_id is passed over, because strcmp needs a real string on both
        // sides.
        if (!b || !b->image || !b->image->image_id) continue;
        if (std::strcmp(b->image->image_id, name) == 0) return b;
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    for (u32 i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->bundled) return b;
    }
    return nullptr;
}

int psx_bios_has_selectable(void) {
    for (u32 i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && !b->image->bundled) return 1;
    }
    return 0;
}

int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_table = backend->table;
    // A null table forces the count to zero, so a loop bounded by the count does not index through
    // null.
    psx_bios_table_count = backend->table ? backend->table_count : 0;
    if (backend->layout) {
        psx_bios_layout = *backend->layout;
    } else {
        // Puts the start-up default back, so a layout from an earlier activation does not linger.
        psx_bios_layout = PsxBiosLayout{0, 0, 0xFFFFFFFFu};
    }
    // Has to follow the image copy, since it reads psx_bios_image. The zeros switch event handling
    // and boot skip off, so a caller that wants them must configure again after activating.
    psx_bios_hle_configure(0, 0);
    return 1;
}

}  // extern "C"
