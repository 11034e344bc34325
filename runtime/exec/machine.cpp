// The devices and the execution layer, attached to the core.
#include "runtime/exec/machine.h"

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/device_ops.h"
#include "runtime/core/exec_hooks.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/call_memo.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/lockstep.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_gte.h"
#include "runtime/gpu/ws_linked_list.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"
#include "runtime/precision/gte_precision.h"

namespace {

// The DMA history's view of the CD-ROM sector buffer.
void cdrom_sector_state(u32* sector_size, u32* read_pos, u8* mode, u8* available) {
    // The snapshot starts zeroed and is taken once, so the four outputs describe the same moment
    // and a field the debug call leaves alone reads as 0.
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    *sector_size = (u32)cd.sector_size;
    *read_pos = (u32)cd.sector_read_pos;
    *mode = cd.mode_reg;
    *available = (u8)(cd.sector_available != 0);
}

// Each slot takes a function of the same name with no cast, so a signature that differs from the
// slot's type fails to compile. A slot not named here is zero-initialised to null unless its
// struct declares a default. In standard C++ the designators must follow the order of the struct's
// members, so a new entry goes where its member is declared. The cdrom_sector_state entry is the
// adapter above, which turns a CD-ROM debug snapshot into separate values; the others are the
// modules' own functions.
const PsxDeviceOps k_devices = {
    .sio_advance = sio_advance,
    .cdrom_advance = cdrom_advance,
    .sio_every_step = sio_every_step,
    .cdrom_every_step = cdrom_every_step,
    .cdrom_cycles_to_irq = cdrom_cycles_to_irq,
    .sio_cycles_to_irq = sio_cycles_to_irq,

    .sio_read = sio_read,
    .sio_write = sio_write,
    .sio_tick = sio_tick,
    .cdrom_read = cdrom_read,
    .cdrom_write = cdrom_write,
    .gpu_read_gpustat = gpu_read_gpustat,
    .gpu_read_gpuread = gpu_read_gpuread,
    .gpu_write_gp0 = gpu_write_gp0,
    .gpu_write_gp1 = gpu_write_gp1,
    .gpu_set_gp0_source = gpu_set_gp0_source,
    .mdec_read = mdec_read,
    .mdec_write = mdec_write,
    .spu_read = spu_read,
    .spu_write = spu_write,

    .sio_card_should_hold_imask_bit7 = sio_card_should_hold_imask_bit7,
    .sio_card_handoff_on_imask = sio_card_handoff_on_imask,

    .gpu_vblank_tick = gpu_vblank_tick,
    .spu_ctrl_read = spu_ctrl_read,
    .sio_card_protocol_active = sio_card_protocol_active,
    .sio_get_seq = sio_get_seq,

    .gpu_ws_begin_linked_list = gpu_ws_begin_linked_list,
    .gpu_ws_end_linked_list = gpu_ws_end_linked_list,
    .gpu_ws_prepass_linked_list = gpu_ws_prepass_linked_list,
    .gpu_ws_restore_linked_list_rank = gpu_ws_restore_linked_list_rank,
    .gpu_set_gp0_linked_list_node = gpu_set_gp0_linked_list_node,
    .mdec_dma_write_ready = mdec_dma_write_ready,
    .mdec_dma_read_ready = mdec_dma_read_ready,
    .mdec_dma_write_word = mdec_dma_write_word,
    .mdec_dma_write_words = mdec_dma_write_words,
    .mdec_dma_read_word = mdec_dma_read_word,
    .mdec_debug_dma_in_start = mdec_debug_dma_in_start,
    .mdec_debug_dma_in_end = mdec_debug_dma_in_end,
    .mdec_debug_dma_out_start = mdec_debug_dma_out_start,
    .mdec_debug_dma_out_end = mdec_debug_dma_out_end,
    .cdrom_dma_ready = cdrom_dma_ready,
    .cdrom_dma_read = cdrom_dma_read,
    .cdrom_dma_sector_word_count = cdrom_dma_sector_word_count,
    .cdrom_get_setloc_lba = cdrom_get_setloc_lba,
    .cdrom_sector_state = cdrom_sector_state,
    .spu_dma_write = spu_dma_write,
    .spu_dma_read = spu_dma_read,
    .audio_trace_event = audio_trace_event,

    .ds_note_read = ds_note_read,
    .ds_note_write = ds_note_write,
    .ds_note_dma_write = ds_note_dma_write,
};

// These are entry points of the execution layer, handed over as pointers so that the core can
// reach them through its own hook table. The ordering and null rules of the device table hold here
// too.
const PsxExecHooks k_exec = {
    .fntrace_is_game_started = fntrace_is_game_started,
    .ls_read_hook = ls_read_hook,
    .ls_write_hook = ls_write_hook,
    .dirty_ram_ld_delay_discard = dirty_ram_ld_delay_discard,
    .dirty_ram_irq_ambient_resync_after_restore = dirty_ram_irq_ambient_resync_after_restore,
    .psx_compiled_irq_resume_pc = psx_compiled_irq_resume_pc,
    .psx_last_irq_check_pc = psx_last_irq_check_pc,
};

// Kept apart from the device table because it goes through its own installer, with its own hook
// type.
const PsxPrecisionHooks k_precision = {
    .gpu_pgxp_rederive_enable = gpu_pgxp_rederive_enable,
};

}  // namespace

// Hands the core the addresses of three constant tables. They have static storage duration, so the
// addresses stay valid for the whole run, even if the core keeps the pointers. A second call
// passes the same three addresses with the same contents.
extern "C" void psx_machine_attach_devices(void) {
    psx_device_ops_install(&k_devices);
    psx_precision_hooks_install(&k_precision);
    psx_exec_hooks_install(&k_exec);
}
