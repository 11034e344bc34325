/* Renderer backend table and switch.
 *
 * Every pixel operation of the GPU goes through one table of function
 * pointers; the forwarders below (prefix gr_) reach whichever table is
 * active. Coordinates are VRAM pixels (x 0..1023, y 0..511, before internal
 * scaling); colours are 15-bit unless marked 24-bit; page is the 9-bit texture
 * page attribute. Slots marked "optional" may be null. */
#ifndef PSX_GPU_BACKEND_H
#define PSX_GPU_BACKEND_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct gr_backend_ops {
    const char* name; /* "software", "opengl" */
    void (*init)(u16* vram);
    void (*set_scale)(int scale);
    int (*scale)(void);
    void (*set_texture_filter)(int on);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set, int check);
    void (*set_texture_window)(u32 raw);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    /* optional */
    void (*set_precise_triangle)(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
    /* optional */
    void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);
    void (*fill_rect)(int x, int y, int w, int h, u16 colour);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);
    void (*draw_gouraud_triangle)(int x0, int y0, u16 c0, int x1, int y1, u16 c1,
                                  int x2, int y2, u16 c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1,
                                   int v1, int x2, int y2, int u2, int v2, int clut_x,
                                   int clut_y, int page);
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, u32 c0, int x1,
                                          int y1, int u1, int v1, u32 c1, int x2, int y2,
                                          int u2, int v2, u32 c2, int clut_x, int clut_y,
                                          int page, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, u16 colour);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x,
                               int clut_y, int page);
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1,
                                      int v1, int clut_x, int clut_y, int page);
    void (*draw_line)(int x0, int y0, int x1, int y1, u16 colour);
    void (*draw_shaded_line)(int x0, int y0, u16 c0, int x1, int y1, u16 c1);
    int (*render_display)(u32* out, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(u32* out, int pitch, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, u16 value);
    u16 (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const u16* pixels);
    void (*vram_transfer_out)(int x, int y, int w, int h, u16* pixels);
    void (*set_draw_area)(int left, int top, int right, int bottom);
    void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
    void (*set_draw_offset)(int x, int y);
    /* optional: native-wide surfaces */
    void (*wide_configure)(int wide_width, int wide_offset);
    void* (*wide_set_target)(int framebuffer_x);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int framebuffer_x, int y, int h, u16 colour);
    void (*wide_clear_margins)(int framebuffer_x, int y, int h, u16 colour, int sides);
    int (*render_wide_display)(u32* out, int pitch, int framebuffer_x, int y, int h);
    int (*wide_dump_full)(u32* out, int capacity, int* w, int* h, int framebuffer_x);
} gr_backend_ops;

/* Number of operation slots after the name. */
#define GR_BACKEND_OP_COUNT 38

/* Renderer choices of gr_set_backend / gr_backend. */
#define GR_BACKEND_SOFTWARE 0
#define GR_BACKEND_OPENGL 1
#define GR_BACKEND_VULKAN 2

/* The software instance ("software"). */
extern const gr_backend_ops SW_BACKEND;

/* Backdrop stretch over the native-wide margins, read by both renderers:
 * on/off (1 at start) and the percentage (0 at start; 0 or less = fill the
 * wide surface). */
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;

/* Selects the active table: 1 OpenGL, 2 Vulkan (each falls back to software
 * with a message when unavailable), anything else software. Does not call
 * init. */
void gr_set_backend(int n);
/* 0 software, 1 OpenGL, 2 Vulkan: the table actually in use. */
int gr_backend(void);
/* Installs a table directly (counted as software); for tools and test
 * harnesses that drive the GPU core with a backend of their own. A null
 * table restores the software one. */
void gr_set_backend_ops(const gr_backend_ops* ops);
/* The active table. */
const gr_backend_ops* gr_active_ops(void);
/* 1 when the active table can present native-wide surfaces. */
int gr_wide_supported(void);

void gr_init(u16* vram);
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int on);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set, int check);
void gr_set_texture_window(u32 raw);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
void gr_fill_rect(int x, int y, int w, int h, u16 colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);
void gr_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2,
                              u16 c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                               int page);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1,
                                      int u1, int v1, u32 c1, int x2, int y2, int u2, int v2,
                                      u32 c2, int clut_x, int clut_y, int page, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, u16 colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int page);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int page);
void gr_draw_line(int x0, int y0, int x1, int y1, u16 colour);
void gr_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1);
int gr_render_display(u32* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(u32* out, int pitch, int x, int y, int w, int h);
void gr_vram_write(int x, int y, u16 value);
u16 gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const u16* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, u16* pixels);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int* left, int* top, int* right, int* bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int wide_width, int wide_offset);
void* gr_wide_set_target(int framebuffer_x);
void gr_wide_disable_target(void);
void gr_wide_clear(int framebuffer_x, int y, int h, u16 colour);
void gr_wide_clear_margins(int framebuffer_x, int y, int h, u16 colour, int sides);
int gr_render_wide_display(u32* out, int pitch, int framebuffer_x, int y, int h);
int gr_wide_dump_full(u32* out, int capacity, int* w, int* h, int framebuffer_x);

PSX_EXTERN_C_END

#endif
