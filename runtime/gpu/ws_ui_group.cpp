// Grouping of HUD elements: records that touch, share a family key and sit
// close, or follow each other closely, form one element (a score of
// digits, a framed gauge), which is anchored as a whole by the screen third
// its centre lies in, so that its parts keep their places relative to each
// other when it is squashed.
#include <cstdlib>

#include "runtime/gpu/ws_linked_list.h"

namespace {

// Records this close (in pixels, between facing edges) belong together.
constexpr int kJoinGapX = 24;
constexpr int kJoinGapY = 4;

// Distance between the facing edges of two ranges; 0 when they overlap or touch.
int gap(int a0, int alen, int b0, int blen) {
    if (b0 - (a0 + alen) > 0) return b0 - (a0 + alen);
    if (a0 - (b0 + blen) > 0) return a0 - (b0 + blen);
    return 0;
}

bool joined(const WsUiGroupRecord& a, const WsUiGroupRecord& b, bool consecutive) {
    const int gx = gap(a.x, a.width, b.x, b.width), gy = gap(a.y, a.height, b.y, b.height);
    const bool overlap_x = a.x < b.x + b.width && b.x < a.x + a.width;
    if (overlap_x && gy <= kJoinGapY) return true;
    if (a.key == b.key && gx <= kJoinGapX) return true;
    return consecutive && gx <= kJoinGapX && gy <= kJoinGapY;
}

// Root of i, halving the path on the way.
int find(int* parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Six times the centre against the thirds of the screen.
int anchor_for(long long six_centre, int w) {
    if (six_centre < 2LL * w) return 0;
    if (six_centre > 4LL * w) return w;
    return w / 2;
}

}  // namespace

extern "C" {

int ws_ui_anchor_for_bounds(int x, int width, int screen_width) {
    return anchor_for(6LL * x + 3LL * width, screen_width);
}

void ws_ui_group_assign(WsUiGroupRecord* r, int n, int w, int dense) {
    if (n <= 0 || !r || w <= 0) return;
    if (dense) {
        for (int i = 0; i < n; i++) {
            r[i].anchor = w / 2;
            r[i].root = (u32)i;
        }
        return;
    }
    // parent, then each root's smallest left and largest right edge.
    int* mem = static_cast<int*>(std::malloc(sizeof(int) * 3 * (size_t)n));
    if (!mem) {
        for (int i = 0; i < n; i++) {
            r[i].anchor = ws_ui_anchor_for_bounds(r[i].x, r[i].width, w);
            r[i].root = (u32)i;
        }
        return;
    }
    int *parent = mem, *lo = mem + n, *hi = mem + 2 * n;
    for (int i = 0; i < n; i++) parent[i] = i;
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++) {
            if (!joined(r[a], r[b], b == a + 1)) continue;
            const int ra = find(parent, a), rb = find(parent, b);
            if (ra != rb) parent[rb] = ra;
        }
    for (int i = 0; i < n; i++) {
        lo[i] = 0x7FFFFFFF;
        hi[i] = -0x7FFFFFFF - 1;
    }
    for (int i = 0; i < n; i++) {
        const int root = find(parent, i);
        if (r[i].x < lo[root]) lo[root] = r[i].x;
        if (r[i].x + r[i].width > hi[root]) hi[root] = r[i].x + r[i].width;
    }
    for (int i = 0; i < n; i++) {
        const int root = find(parent, i);
        r[i].anchor = anchor_for(3LL * ((long long)lo[root] + hi[root]), w);
        r[i].root = (u32)root;
    }
    std::free(mem);
}

}  // extern "C"
