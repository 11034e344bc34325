/* The CPU section of the machine snapshot: gpr, pc, hi, lo, cop0, gte_data
 * and gte_ctrl as 131 little-endian words (PSX_CPU_SNAPSHOT_BYTES). */
#ifndef PSX_CPU_SNAPSHOT_H
#define PSX_CPU_SNAPSHOT_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

u32 psx_cpu_snapshot_bytes(void);
/* Writes PSX_CPU_SNAPSHOT_BYTES bytes; nothing for a null buffer or record. */
void psx_cpu_snapshot_write(const CPUState* cpu, u8* buffer);
/* 1 when length is exactly PSX_CPU_SNAPSHOT_BYTES and the words were
 * stored; 0 (record untouched) otherwise. */
int psx_cpu_snapshot_read(CPUState* cpu, const u8* buffer, u32 length);

PSX_EXTERN_C_END

#endif
