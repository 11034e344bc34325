// Addresses and values of the one game and BIOS image this build runs that
// the memory bus and the DMA controller match against, kept in one place.
#pragma once

#include "runtime/core/memory.h"
#include "runtime/core/psx_types.h"

namespace psx_bus_game {

// Start-of-game store filters: the BIOS store at this PC to RAM 0x0-0xF, and
// these PCs' stores to RAM word 0, are dropped once the game runs.
constexpr u32 kBootScratchFilterPc = 0xBFC10A00u;
constexpr u32 kRamZeroFilterPcs[] = {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u,
                                     0xBFC05164u, 0xBFC0D634u, 0xBFC3EEB4u, 0xBFC405E4u,
                                     0xBFC40788u, 0xBFC41C50u};

// Memory-card event control block guard (PSX_CAIRN_CARD_EVCB_PROTECT).
constexpr u32 kCardEvcbStorePc = PSX_BUS_CARD_EVCB_STORE_PC;
constexpr u32 kCardEvcbClass = 0xF0000011u;
constexpr u32 kCardEvcbStatusBusy = 0x4000u;
constexpr u32 kCardEvcbStatusReady = 0x2000u;
constexpr u32 kCardEvcbSpecs[] = {0x4u, 0x100u, 0x200u, 0x2000u, 0x8000u};

// GP0 stores from this BIOS PC copy the RAM word below the address in r4.
constexpr u32 kGp0CopyStorePc = 0xBFC38B1Cu;

// Ordering-table node filter of DMA channel 2 (PSX_TOLV_SIB_FLAP_LAST).
constexpr u32 kOtFilterMinWords = 5;
constexpr u32 kOtFilterRankLo = 1600;
constexpr u32 kOtFilterRankHi = 2100;
constexpr u32 kOtFilterCommand = 0x36;
constexpr i32 kOtFilterMaxX = 280;

}  // namespace psx_bus_game
