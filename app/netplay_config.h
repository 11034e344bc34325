/* The netplay settings record that start-up fills (defaults, the PSX_NET*
 * environment, then the command line). This build has no netplay transport:
 * a session that asks for netplay is refused at start. */
#ifndef PSX_APP_NETPLAY_CONFIG_H
#define PSX_APP_NETPLAY_CONFIG_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define PSX_NET_ADDR_CAP 64

typedef struct PsxNetConfig {
    i32 enabled;
    i32 slot;
    i32 slots;
    i32 lobby_count;
    i32 mask;
    i32 input_player;
    i32 delay;
    i32 prediction;
    i32 lobby_flag;
    i32 force_turn;
    i32 transport; /* 0 default, 1 ICE, 2 LAN */
    i32 mode;      /* 0 delay-based lockstep, 1 rollback */
    u32 session_id;
    char bind[PSX_NET_ADDR_CAP];
    char peer[PSX_NET_ADDR_CAP];
} PsxNetConfig;

/* Writes the defaults; every other byte 0. Null does nothing. */
void psx_netplay_config_defaults(PsxNetConfig* cfg);
/* Applies the PSX_NETPLAY / PSX_NET_* environment variables. Null does nothing. */
void psx_netplay_apply_env(PsxNetConfig* cfg);
/* Copies text into an address field, keeping at most 63 characters. */
void psx_netplay_copy_addr(char* dst, const char* text);

/* A sampled pad in the form both peers agree on: marked sampled, stick
 * bytes within 23 of the centre sent as the centre, all sticks centred for a
 * digital pad; the buttons untouched. Null does nothing. */
struct PsxNetPad;
void psx_netplay_normalize_pad(struct PsxNetPad* pad);
/* Both guest pads back in their canonical session state. */
void psx_netplay_release_pads(void);
/* The transport's diagnostic label ("off" here, cut to size - 1) and two
 * zero figures; any pointer may be null. Returns 0. */
int psx_netplay_diag_snapshot(char* label, size_t size, int* a, int* b);

PSX_EXTERN_C_END

#endif
