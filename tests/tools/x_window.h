// A program's window on the (virtual) X server, found by its process id and
// read back as 0xRRGGBB pixels.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace progtest {

// A capture of a window: 0xRRGGBB pixels.
struct Capture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Windows may vanish between listing and asking about them (a program
// starting or ending): such requests fail and are skipped, instead of
// Xlib's default handler ending the test.
inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The largest viewable top-level window the process pid made; 0 when none.
inline Window window_of(Display* dpy, pid_t pid) {
    XSetErrorHandler(ignore_x_errors);
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    Window root_ret, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return 0;
    Window best = 0;
    long best_area = 0;
    for (unsigned i = 0; i < n; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success)
            continue;
        const bool mine = data && items == 1 && (pid_t)*reinterpret_cast<unsigned long*>(data) == pid;
        if (data) XFree(data);
        XWindowAttributes a;
        if (!mine || !XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        if ((long)a.width * a.height > best_area) {
            best_area = (long)a.width * a.height;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

// Reads the whole window into c; false when it cannot be read.
inline bool grab(Display* dpy, Window win, Capture& c) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a)) return false;
    XImage* img = XGetImage(dpy, win, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    c.w = a.width;
    c.h = a.height;
    c.px.resize((size_t)c.w * c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) c.px[(size_t)y * c.w + x] = (uint32_t)XGetPixel(img, x, y) & 0xFFFFFFu;
    XDestroyImage(img);
    return true;
}

}  // namespace progtest
