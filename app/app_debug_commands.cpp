// The debug commands whose values the front end keeps: the movie-skip
// configuration (`fmv_state`) and the scanline effect (`scanline`). The
// diagnostics' table has their rows; the front end serves them, so that the
// command, the hotkey and the settings all change one value.
#include "app/app_debug_commands_cpp.h"

#include "app/frontend_api.h"
#include "diag/debug_server_cpp.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"

namespace {

// The configuration path is written escaped and cut at this many characters.
constexpr size_t kConfigPathMax = 1023;

void cmd_fmv_state(int id, const char*) {
    int auto_skip = 0, no_xa_hold = 0;
    u32 total_table = 0, movie_id = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
    MdecDebugState s;
    mdec_debug_get_state(&s);
    psx_diag::Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("config_path").string(path ? path : "(null)", {psx::JsonStringRule::kEscape, kConfigPathMax});
    w.key("auto_skip_fmv").sint(auto_skip).key("fmv_skip_no_xa_hold").sint(no_xa_hold);
    w.key("fmv_skip_total_table").hex(total_table).key("fmv_skip_movie_id").hex(movie_id);
    w.key("mdec_decode_count").uint(mdec_get_decode_count()).key("mdec_decode_macroblocks").uint(s.decode_macroblocks);
    w.key("mdec_dma_out_words").uint(s.dma_out_words).key("xa_stream_active").sint(cdrom_xa_stream_active());
    w.key("cd_dataready_fires").uint(cdrom_get_dataready_fires()).key("cd_irq_delivered").uint(g_cdrom_deliver_count);
    w.key("pad1").hex(sio_get_pad_buttons(), 4);
    r.send();
}

// A negative "on" keeps the effect's state; a "pct" outside 0..100 keeps
// the strength.
void cmd_scanline(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    float strength = 0;
    int now_on = (int)psx_video_get_scanlines(&strength);
    if (on >= 0) now_on = on != 0;
    if (pct >= 0 && pct <= 100) strength = (float)pct / 100.0f;
    psx_video_set_scanlines(now_on, strength);
    now_on = (int)psx_video_get_scanlines(&strength);
    psx_diag::Reply r(id);
    r.w().key("scanlines").sint(now_on).key("strength_pct").sint((int)(strength * 100.0f + 0.5f));
    r.send();
}

}  // namespace

void app_debug_commands_install() {
    psx_diag::debug_command_install("fmv_state", cmd_fmv_state);
    psx_diag::debug_command_install("scanline", cmd_scanline);
}
