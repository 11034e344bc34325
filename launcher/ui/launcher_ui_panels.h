/* The launcher's panel registry: every panel the views can show, its size
 * class and when it is available. The views pick panels by id from the lists
 * of the model's console profile. */
#ifndef PSX_LAUNCHER_UI_PANELS_H
#define PSX_LAUNCHER_UI_PANELS_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

PSX_EXTERN_C_BEGIN

typedef struct LauncherPanel {
    const char* id;
    i32 view;       /* the view it belongs to; the views use their own lists */
    i32 size_class; /* 0 lead, 1 half-width column, 2 full width */
    int (*available)(const LauncherModel* m); /* null: always */
    void (*draw)(LauncherModel* m, const LauncherTheme* t);
} LauncherPanel;

/* The registry, ended by a row of nulls. */
const LauncherPanel* launcher_panels_all(void);
/* The row whose id is name exactly; null for none or a null name. */
const LauncherPanel* launcher_panel_find(const char* name);
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* m);

PSX_EXTERN_C_END

#ifdef __cplusplus
namespace lui {
/* Whether the video or audio panel shows optional rows (then its Settings
 * column grows with it instead of having a fixed height). */
bool panel_has_optional_rows(const LauncherPanel* p, const LauncherModel* m);
void draw_other_view(LauncherModel* m, const LauncherTheme* t);
void draw_footer(LauncherModel* m, const LauncherTheme* t);
void draw_dialogs(LauncherModel* m, const LauncherTheme* t);
}  // namespace lui
#endif

#endif
