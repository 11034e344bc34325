/* Common fixed-width types and C-linkage markers for the runtime's public
 * headers. Every public runtime header compiles as C11 and as C++20, because
 * generated code (C) and native overlay libraries call the runtime. */
#ifndef PSX_TYPES_H
#define PSX_TYPES_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
#define PSX_EXTERN_C_BEGIN extern "C" {
#define PSX_EXTERN_C_END }
#define PSX_NORETURN [[noreturn]]
#else
#define PSX_EXTERN_C_BEGIN
#define PSX_EXTERN_C_END
#define PSX_NORETURN _Noreturn
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

/* Guest CPU clock: 33,868,800 Hz. */
#define PSX_CPU_HZ 33868800u

#endif
