/* The geometry coprocessor (COP2): register access, commands and latency.
 *
 * The register file lives in the CPU record as backing words (gte_data[32],
 * gte_ctrl[32]). Generated code reads and writes plain registers directly and
 * calls the four access functions below for every register with a special
 * rule (sign/zero extension, IRGB/ORGB, LZCS/LZCR, the SXY FIFO, FLAG). */
#ifndef PSX_GTE_H
#define PSX_GTE_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

/* Data register numbers. */
enum {
    GTE_VXY0 = 0, GTE_VZ0 = 1, GTE_VXY1 = 2, GTE_VZ1 = 3, GTE_VXY2 = 4, GTE_VZ2 = 5,
    GTE_RGBC = 6, GTE_OTZ = 7, GTE_IR0 = 8, GTE_IR1 = 9, GTE_IR2 = 10, GTE_IR3 = 11,
    GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14, GTE_SXYP = 15,
    GTE_SZ0 = 16, GTE_SZ1 = 17, GTE_SZ2 = 18, GTE_SZ3 = 19,
    GTE_RGB0 = 20, GTE_RGB1 = 21, GTE_RGB2 = 22, GTE_RES1 = 23,
    GTE_MAC0 = 24, GTE_MAC1 = 25, GTE_MAC2 = 26, GTE_MAC3 = 27,
    GTE_IRGB = 28, GTE_ORGB = 29, GTE_LZCS = 30, GTE_LZCR = 31
};

/* Control register numbers. */
enum {
    GTE_R11R12 = 0, GTE_R13R21 = 1, GTE_R22R23 = 2, GTE_R31R32 = 3, GTE_R33 = 4,
    GTE_TRX = 5, GTE_TRY = 6, GTE_TRZ = 7,
    GTE_L11L12 = 8, GTE_L13L21 = 9, GTE_L22L23 = 10, GTE_L31L32 = 11, GTE_L33 = 12,
    GTE_RBK = 13, GTE_GBK = 14, GTE_BBK = 15,
    GTE_LR1LR2 = 16, GTE_LR3LG1 = 17, GTE_LG2LG3 = 18, GTE_LB1LB2 = 19, GTE_LB3 = 20,
    GTE_RFC = 21, GTE_GFC = 22, GTE_BFC = 23,
    GTE_OFX = 24, GTE_OFY = 25, GTE_H = 26, GTE_DQA = 27, GTE_DQB = 28,
    GTE_ZSF3 = 29, GTE_ZSF4 = 30, GTE_FLAG = 31
};

/* FLAG bits. */
#define GTE_FLAG_ERROR       (1u << 31) /* summary of GTE_FLAG_ERROR_MASK */
#define GTE_FLAG_MAC1_POS    (1u << 30)
#define GTE_FLAG_MAC2_POS    (1u << 29)
#define GTE_FLAG_MAC3_POS    (1u << 28)
#define GTE_FLAG_MAC1_NEG    (1u << 27)
#define GTE_FLAG_MAC2_NEG    (1u << 26)
#define GTE_FLAG_MAC3_NEG    (1u << 25)
#define GTE_FLAG_IR1_SAT     (1u << 24)
#define GTE_FLAG_IR2_SAT     (1u << 23)
#define GTE_FLAG_IR3_SAT     (1u << 22)
#define GTE_FLAG_R_SAT       (1u << 21)
#define GTE_FLAG_G_SAT       (1u << 20)
#define GTE_FLAG_B_SAT       (1u << 19)
#define GTE_FLAG_SZ3_OTZ_SAT (1u << 18)
#define GTE_FLAG_DIV_OVF     (1u << 17)
#define GTE_FLAG_MAC0_POS    (1u << 16)
#define GTE_FLAG_MAC0_NEG    (1u << 15)
#define GTE_FLAG_SX2_SAT     (1u << 14)
#define GTE_FLAG_SY2_SAT     (1u << 13)
#define GTE_FLAG_IR0_SAT     (1u << 12)
#define GTE_FLAG_ERROR_MASK  0x7F87E000u
#define GTE_FLAG_WRITABLE    0x7FFFF000u

/* Command opcodes (command word & 0x3F). */
enum {
    GTE_OP_RTPS = 0x01, GTE_OP_NCLIP = 0x06, GTE_OP_OP = 0x0C, GTE_OP_DPCS = 0x10,
    GTE_OP_INTPL = 0x11, GTE_OP_MVMVA = 0x12, GTE_OP_NCDS = 0x13, GTE_OP_CDP = 0x14,
    GTE_OP_NCDT = 0x16, GTE_OP_NCCS = 0x1B, GTE_OP_CC = 0x1C, GTE_OP_NCS = 0x1E,
    GTE_OP_NCT = 0x20, GTE_OP_SQR = 0x28, GTE_OP_DPCL = 0x29, GTE_OP_DPCT = 0x2A,
    GTE_OP_AVSZ3 = 0x2D, GTE_OP_AVSZ4 = 0x2E, GTE_OP_RTPT = 0x30, GTE_OP_GPF = 0x3D,
    GTE_OP_GPL = 0x3E, GTE_OP_NCCT = 0x3F
};

/* Command word fields. */
#define GTE_CMD_LM  (1u << 10)
#define GTE_CMD_SF  (1u << 19)
#define GTE_CMD_MVMVA(sf, mx, v, tx, lm) \
    (((sf) ? GTE_CMD_SF : 0u) | ((u32)(mx) << 17) | ((u32)(v) << 15) | ((u32)(tx) << 13) | \
     ((lm) ? GTE_CMD_LM : 0u) | GTE_OP_MVMVA)

/* Cycles after the issuing instruction until a command's result is ready,
 * indexed by opcode. */
extern const u8 PSX_GTE_LAT_M1[64];

/* MFC2 / SWC2 value of data register n (low 8 bits of n). No side effect. */
u32 gte_read_data(CPUState* cpu, u32 n);
/* CFC2 value of control register n. No side effect. */
u32 gte_read_ctrl(CPUState* cpu, u32 n);
/* MTC2 / LWC2 into data register n. */
void gte_write_data(CPUState* cpu, u32 n, u32 value);
/* CTC2 into control register n. */
void gte_write_ctrl(CPUState* cpu, u32 n, u32 value);

/* Canonicalises the register file after a snapshot restore, drops every
 * precision shadow and starts a new geometry-correction generation. */
void gte_canonicalize_cpu_state(CPUState* cpu);

/* Runs one COP2 command word and marks the GTE busy for its latency. An
 * unknown command stops the program. */
void gte_execute(CPUState* cpu, u32 command);

/* PSX_GTE_LAT_M1[command & 0x3F]. */
u32 psx_gte_cmd_latency(u32 command);

/* No command counter is kept: always 0. */
u64 gte_get_exec_count(void);

PSX_EXTERN_C_END

#endif
