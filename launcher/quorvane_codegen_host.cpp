// The setup host's start-up hook: this build never forwards to a built game.
#include "launcher/quorvane_codegen_host.h"

extern "C" void psx_game_codegen_forward_if_built(int argc, char** argv) {
    (void)argc;
    (void)argv;
}
