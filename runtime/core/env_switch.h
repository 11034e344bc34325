/* Environment switches: one table of every variable the program reads
 * (env_switch_list.h), read through one set of accessors by the row's id.
 *
 * Each call reads the environment afresh, so a test that sets a variable
 * between cases sees it at the reader's natural start point. A reader on a
 * hot path keeps the answer in a static of its own, read once. */
#ifndef PSX_ENV_SWITCH_H
#define PSX_ENV_SWITCH_H

#include "runtime/core/env_switch_list.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* How a row's value reads. "Unset" is the variable missing; "empty" is set to
 * "". Numbers take their leading digits as strtol/strtoull do, so a value with
 * no leading digits reads as 0. */
typedef enum PsxEnvKind {
    PSX_ENV_FLAG,    /* unset or empty: default; else on unless it starts with '0' */
    PSX_ENV_FIRST_1, /* unset: default; else on exactly when it starts with '1' */
    PSX_ENV_EXACT_1, /* unset: default; else on exactly when it is "1" */
    PSX_ENV_SET,     /* on when set at all, even empty or "0" */
    PSX_ENV_INT,     /* unset or empty: default; else decimal, clamped to [min, max] */
    PSX_ENV_UINT,    /* unset or empty: default; else unsigned decimal ("-1" is huge), clamped */
    PSX_ENV_NUMBER,  /* unset or empty: default; else unsigned, 0x hex, 0 octal or decimal */
    PSX_ENV_SLOT,    /* unset: default; else decimal, and a value outside [min, max] is ignored */
    PSX_ENV_TEXT     /* the caller reads the text by the rule its meaning gives */
} PsxEnvKind;

/* A default the caller supplies (a setting, the game's configuration). */
#define PSX_ENV_BY_CALLER (-0x7FFFFFFFFFFFFFFFLL - 1)
/* No bound on that side of a number. */
#define PSX_ENV_NO_BOUND PSX_ENV_BY_CALLER

#define PSX_ENV_ID(name, kind, def, min, max, meaning) ENV_##name,
typedef enum PsxEnvSwitch {
    PSX_ENV_SWITCH_ROWS(PSX_ENV_ID)
    PSX_ENV_SWITCH_COUNT
} PsxEnvSwitch;
#undef PSX_ENV_ID

typedef struct PsxEnvRow {
    const char* name;
    PsxEnvKind kind;
    long long def, min, max;
    const char* meaning;
} PsxEnvRow;

/* The row of an id; null for an id outside the table. */
const PsxEnvRow* psx_env_row(PsxEnvSwitch id);

/* The id of the row named name; PSX_ENV_SWITCH_COUNT when no row has it. For
 * the few contracts that take a variable's name. */
PsxEnvSwitch psx_env_find(const char* name);

/* The value as set (null when unset). */
const char* psx_env_text(PsxEnvSwitch id);
/* Set and not empty. */
int psx_env_given(PsxEnvSwitch id);

/* A switch by its row's kind, with the row's default or the caller's. A
 * number row is on when its number is not 0; a text row is read as a flag. */
int psx_env_on(PsxEnvSwitch id);
int psx_env_on_or(PsxEnvSwitch id, int fallback);

/* A number by its row's kind, with the row's default or the caller's. */
long long psx_env_number(PsxEnvSwitch id);
long long psx_env_number_or(PsxEnvSwitch id, long long fallback);

/* The parsing rules themselves, on a value already read (null: unset). */
int psx_env_parse_on(PsxEnvKind kind, const char* value, int fallback);
long long psx_env_parse_number(PsxEnvKind kind, const char* value, long long fallback, long long min, long long max);

PSX_EXTERN_C_END

#endif
