// The neighbours' entry points that the guest machine core calls, gathered in
// one place so that each module's own header replaces its line here.
#pragma once

#include "app/session.h"
#include "diag/debug_server.h"
#include "diag/ram_watch_neutral.h"
#include "overlay/overlay_loader.h"
#include "present/host_present.h"
#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/mdec/mdec.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/interp/lockstep.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_linked_list.h"
#include "runtime/input/sio.h"
#include "state/savestate.h"
