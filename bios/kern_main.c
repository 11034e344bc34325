/* Kernel: call tables, memory and string calls, text output, heap, events,
 * threads, root counters, the interrupt chain and the C side of the
 * exception handler. Runs from low RAM (copied from ROM at boot). */
#include "kern.h"

/* ---------------------------------------------------------------- state */

u32 k_current_slot;                 /* current TCB; guest word 0x108 points here */
u32 k_tcb_count;
u32 k_evcb_count;
u32 k_tcbs[TCB_MAX][TCB_SIZE / 4];
u32 k_evcbs[EVCB_MAX][EVCB_SIZE / 4];
static IntRP* k_intrp_heads[4];     /* interrupt chains by priority */
static u32* k_custom_exit;          /* SetCustomExitFromException buffer */
/* Nonzero lets k_irq_service acknowledge that source itself after delivering its event. Indexes 0
   to 2 are the root counters and 3 is the vblank. */
static u32 k_clear_rcnt[4] = {1, 1, 1, 1};
static u32 k_clear_pad = 1;
static u32 k_rand_state = 0x24040001u;

/* ------------------------------------------------------ memory, strings */

void* k_memcpy(void* dst, const void* src, u32 n) {
    u8* d = dst;
    const u8* s = src;
    /* A null pointer on either side makes the call a no-op that returns 0. The copy runs upwards
       byte by byte, so overlapping ranges belong in k_memmove. */
    if (!d || !s) return 0;
    while (n--) *d++ = *s++;
    return dst;
}

void* k_memset(void* dst, int c, u32 n) {
    u8* d = dst;
    if (!d) return 0;
    while (n--) *d++ = (u8)c;
    return dst;
}

/* The compiler may call these on its own. */
void* memcpy(void* dst, const void* src, u32 n) __attribute__((alias("k_memcpy")));
/* GCC accepts an alias only for a function defined in the same translation unit, so these two
   declarations have to stay beside k_memcpy and k_memset. */
void* memset(void* dst, int c, u32 n) __attribute__((alias("k_memset")));

static void* k_memmove(void* dst, const void* src, u32 n) {
    u8* d = dst;
    const u8* s = src;
    if (!d || !s) return 0;
    /* The direction keeps overlapping source bytes from being overwritten before they are read.
       With dst = src + 1 an upward copy would smear the first byte over the whole range, so that
       case runs from the last byte down. */
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return dst;
}

static int k_memcmp(const void* a, const void* b, u32 n) {
    const u8* x = a;
    const u8* y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

static void* k_memchr(const void* p, int c, u32 n) {
    const u8* s = p;
    if (!s) return 0;
    for (; n; --n, ++s)
        if (*s == (u8)c) return (void*)s;
    return 0;
}

/* The source comes first here, the reverse of k_memmove, and overlap is handled by the call. */
static void k_bcopy(const void* src, void* dst, u32 n) { k_memmove(dst, src, n); }
static void k_bzero(void* dst, u32 n) { k_memset(dst, 0, n); }

u32 k_strlen(const char* s) {
    u32 n = 0;
    if (!s) return 0;
    while (s[n]) ++n;
    return n;
}

static int k_strcmp(const char* a, const char* b) {
    /* Null pointers get an order instead of being read: two nulls are equal, and a null sorts
       before any string. */
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    while (*a && *a == *b) ++a, ++b;
    /* The casts make bytes from 0x80 up sort above ASCII whether or not plain char is signed. */
    return (u8)*a - (u8)*b;
}

static int k_strncmp(const char* a, const char* b, u32 n) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (u8)*a - (u8)*b;
        if (!*a) return 0;
    }
    return 0;
}

static char* k_strcpy(char* d, const char* s) {
    char* r = d;
    if (!d || !s) return 0;
    while ((*d++ = *s++)) {}
    return r;
}

static char* k_strncpy(char* d, const char* s, u32 n) {
    char* r = d;
    if (!d || !s) return 0;
    for (; n && *s; --n) *d++ = *s++;
    /* Leftover room is filled with zeros: "abc" with n = 5 stores a, b, c, 0, 0. When s has n or
       more characters nothing is left to fill, so the result carries no terminator. */
    for (; n; --n) *d++ = 0;
    return r;
}

static char* k_strcat(char* d, const char* s) {
    if (!d || !s) return 0;
    k_strcpy(d + k_strlen(d), s);
    return d;
}

static char* k_strncat(char* d, const char* s, u32 n) {
    char* p;
    if (!d || !s) return 0;
    /* n limits only the characters taken from s; the terminator comes on top. Appending "cdef" to
       "ab" with n = 2 gives "abcd" and needs five bytes in d. */
    p = d + k_strlen(d);
    while (n-- && *s) *p++ = *s++;
    *p = 0;
    return d;
}

static char* k_strchr(const char* s, int c) {
    if (!s) return 0;
    for (;; ++s) {
        /* The match is tested before the end of the string, so searching for 0 returns the address
           of the terminator. */
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

static char* k_strrchr(const char* s, int c) {
    const char* r = 0;
    if (!s) return 0;
    for (;; ++s) {
        if (*s == (char)c) r = s;
        if (!*s) return (char*)r;
    }
}

static int k_toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
static int k_tolower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
static int k_abs(int v) { return v < 0 ? -v : v; }

/* Parses decimal only and stops at the first other character: " -12x" gives -12 and "0x10" gives
   0. Null or no digits also give 0. */
static int k_atoi(const char* s) {
    int sign = 1, v = 0;
    if (!s) return 0;
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '-') sign = -1, ++s;
    else if (*s == '+') ++s;
    while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
    return sign * v;
}

static int k_rand(void) {
    /* Linear congruential step, modulo 2^32 by unsigned wraparound. The result comes from bits 16
       to 30, as the low bits of such a generator repeat quickly. After k_srand(1) the state
       becomes 1103527590 and the first result is 16838. */
    k_rand_state = k_rand_state * 1103515245u + 12345u;
    return (int)((k_rand_state >> 16) & 0x7FFF);
}

static void k_srand(u32 seed) { k_rand_state = seed; }

/* ------------------------------------------------------------ text out */

static int k_putchar(int c) { return c & 0xFF; } /* no device: dropped */

int k_puts(const char* s) {
    if (!s) s = "<NULL>";
    while (*s) k_vec_putchar(*s++);
    k_vec_putchar('\n');
    return 1;
}

/* Digits are produced from the lowest up into buf and then printed backwards. The longest case, a
   32-bit value in octal, takes 11 digits and fits the 12 bytes. The do loop runs at least once, so
   0 prints as "0". */
static void k_out_num(u32 v, u32 base, int upper, int neg, int width, int zero, int left) {
    char buf[12];
    int n = 0, len;
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        buf[n++] = digits[v % base];
        v /= base;
    } while (v);
    len = n + (neg ? 1 : 0);
    /* The sign goes in front of zero padding but behind space padding. For -42 in width 6 that
       gives "-00042" with zero set and "   -42" without it. */
    if (neg && zero) k_vec_putchar('-');
    if (!left)
        for (; width > len; --width) k_vec_putchar(zero ? '0' : ' ');
    if (neg && !zero) k_vec_putchar('-');
    while (n) k_vec_putchar(buf[--n]);
    if (left)
        for (; width > len; --width) k_vec_putchar(' ');
}

int k_vprintf(const char* fmt, va_list ap) {
    int count = 0;
    if (!fmt) return 0;
    for (; *fmt; ++fmt) {
        int width = 0, zero = 0, left = 0, prec = -1;
        if (*fmt != '%') {
            k_vec_putchar(*fmt);
            ++count;
            continue;
        }
        ++fmt;
        for (;; ++fmt) {
            if (*fmt == '-') left = 1;
            else if (*fmt == '0') zero = 1;
            else if (*fmt != '+' && *fmt != ' ' && *fmt != '#') break;
        }
        if (*fmt == '*') {
            width = va_arg(ap, int);
            ++fmt;
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        if (*fmt == '.') {
            prec = 0;
            ++fmt;
            while (*fmt >= '0' && *fmt <= '9') prec = prec * 10 + (*fmt++ - '0');
        }
        while (*fmt == 'l' || *fmt == 'h') ++fmt;
        /* Left alignment overrides zero padding, since zeros to the right of a number would change
           its value: "%-05d" with 42 prints "42" and three spaces. */
        if (left) zero = 0;
        switch (*fmt) {
        case 'd':
        case 'i': {
            int v = va_arg(ap, int);
            /* The magnitude is formed in unsigned arithmetic because negating the smallest int
               would overflow; 0x80000000 comes out as 2147483648 with the sign passed separately. */
            k_out_num(v < 0 ? 0u - (u32)v : (u32)v, 10, 0, v < 0, width, zero, left);
            break;
        }
        case 'u': k_out_num(va_arg(ap, u32), 10, 0, 0, width, zero, left); break;
        case 'x': k_out_num(va_arg(ap, u32), 16, 0, 0, width, zero, left); break;
        case 'X': k_out_num(va_arg(ap, u32), 16, 1, 0, width, zero, left); break;
        case 'o': k_out_num(va_arg(ap, u32), 8, 0, 0, width, zero, left); break;
        /* Pointers ignore the parsed width and flags and print as eight hex digits, so 0x1F
           appears as 0000001f. */
        case 'p': k_out_num(va_arg(ap, u32), 16, 0, 0, 8, 1, 0); break;
        case 'c': k_vec_putchar(va_arg(ap, int)); break;
        case 's': {
            const char* s = va_arg(ap, const char*);
            int len;
            if (!s) s = "<NULL>";
            len = (int)k_strlen(s);
            /* Precision can only shorten the string, and padding is worked out from the shortened
               length: "%5.2s" with "abcd" prints three spaces and "ab". */
            if (prec >= 0 && len > prec) len = prec;
            if (!left)
                for (; width > len; --width) k_vec_putchar(' ');
            for (int i = 0; i < len; ++i) k_vec_putchar(s[i]);
            if (left)
                for (; width > len; --width) k_vec_putchar(' ');
            break;
        }
        case '%': k_vec_putchar('%'); break;
        /* The format ended inside a conversion. Returning here keeps the loop's own increment from
           stepping past the terminator. */
        case 0: return count;
        default: k_vec_putchar('%'); k_vec_putchar(*fmt); break;
        }
        ++count;
    }
    return count;
}

int k_printf(const char* fmt, ...) {
    va_list ap;
    int n;
    va_start(ap, fmt);
    n = k_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

/* ----------------------------------------------------------------- heap */

/* First-fit heap: each block starts with a header word = size in bytes
 * (header included, multiple of 8) | 1 when in use. */
typedef struct Heap {
    /* Null start marks a heap that was never set up or was refused as too small; heap_alloc then
       returns 0 and heap_free does nothing. */
    u32* start;
    u32* end;
} Heap;
static Heap k_user_heap;
static Heap k_kernel_heap;
static u32 k_kernel_heap_mem[1024];

static void heap_init(Heap* h, void* addr, u32 size) {
    /* The start is rounded up and the end down to multiples of 8, which keeps bit 0 of each size
       free for the in-use flag. For address 0x80010003 and size 0x100 the heap spans 0x80010008 to
       0x80010100. */
    u32 a = ((u32)addr + 7u) & ~7u;
    u32 e = ((u32)addr + size) & ~7u;
    if (!addr || e <= a + 16) {
        h->start = h->end = 0;
        return;
    }
    h->start = (u32*)a;
    h->end = (u32*)e;
    /* The whole range begins as one free block. Setting up a heap again this way forgets whatever
       was allocated from it before. */
    h->start[0] = e - a;
}

static void* heap_alloc(Heap* h, u32 n) {
    /* Room for the header is added before rounding up to 8: n = 20 needs 24 bytes, n = 21 needs
       32. A huge n could wrap this sum, but the limit on the next line rejects it before need is
       used. */
    u32 need = ((n + 4u + 7u) & ~7u);
    if (!h->start || n == 0 || n > 0x00800000u) return 0;
    for (u32* b = h->start; b < h->end; b = (u32*)((u8*)b + (b[0] & ~7u))) {
        u32 size = b[0] & ~7u;
        /* A zero size would never advance the walk, so a header overwritten with zero ends the
           search instead of hanging it. */
        if (size == 0) return 0;
        if (b[0] & 1) continue;
        /* merge free neighbours */
        for (;;) {
            u32* nx = (u32*)((u8*)b + size);
            if (nx >= h->end || (nx[0] & 1) || (nx[0] & ~7u) == 0) break;
            size += nx[0] & ~7u;
        }
        /* The merged size is stored even if the block is still too small, so later walks step over
           the absorbed headers in one go. This is where freed neighbours get joined; heap_free
           leaves them apart. */
        b[0] = size;
        if (size >= need) {
            /* A remainder is split off only from 16 bytes up. Taking 24 from a 40-byte block
               leaves a free block of 16; taking 24 from 32 hands out all 32. */
            if (size - need >= 16) {
                u32* rest = (u32*)((u8*)b + need);
                rest[0] = size - need;
                size = need;
            }
            b[0] = size | 1;
            /* The caller's memory starts right after the header word, so it is aligned to 4 bytes
               but lies 4 past a multiple of 8. */
            return b + 1;
        }
    }
    return 0;
}

/* Clears only the in-use bit. Null and pointers outside the heap are ignored; anything else must
   be a pointer that heap_alloc returned, because the word before it is taken as the header. */
static void heap_free(Heap* h, void* p) {
    u32* b = (u32*)p - 1;
    if (!p || !h->start || b < h->start || b >= h->end) return;
    b[0] &= ~1u;
}

static void k_init_heap(void* addr, u32 size) { heap_init(&k_user_heap, addr, size); }
static void* k_malloc(u32 n) { return heap_alloc(&k_user_heap, n); }
static void k_free(void* p) { heap_free(&k_user_heap, p); }

static void* k_calloc(u32 n, u32 size) {
    u32 total = n * size;
    void* p;
    /* Dividing back detects a product that wrapped: 0x10000 times 0x10000 gives total 0, and 0 /
       0x10000 is not n, so the call fails. */
    if (size && total / size != n) return 0;
    p = k_malloc(total);
    if (p) k_memset(p, 0, total);
    return p;
}

static void* k_realloc(void* old, u32 n) {
    void* p;
    u32 have;
    if (!old) return k_malloc(n);
    if (!n) {
        k_free(old);
        return 0;
    }
    /* Usable bytes of the old block, read from its header: a block of 24 holds 20. This may exceed
       the size first asked for, so some growth needs no move. */
    have = (((u32*)old)[-1] & ~7u) - 4;
    if (have >= n) return old;
    p = k_malloc(n);
    /* When no larger block is found the old one stays allocated with its contents intact, so the
       caller must keep its old pointer. */
    if (!p) return 0;
    k_memcpy(p, old, have);
    k_free(old);
    return p;
}

static void* k_alloc_kernel(u32 n) { return heap_alloc(&k_kernel_heap, n); }
static void k_free_kernel(void* p) { heap_free(&k_kernel_heap, p); }

/* --------------------------------------------------------------- events */

#define EV_CLASS 0
#define EV_STATUS 1
#define EV_SPEC 2
#define EV_MODE 3
#define EV_FUNC 4

/* Visits the whole table, as several events may match the same class and spec. A marked event
   leaves the enabled state, so repeated deliveries before it is tested count once. A callback
   event stays enabled and its function runs on each delivery, in the context of whoever delivers. */
u32 k_deliver_event(u32 cls, u32 spec) {
    for (u32 i = 0; i < k_evcb_count; ++i) {
        volatile u32* e = k_evcbs[i];
        if (e[EV_STATUS] != EV_ENABLED || e[EV_CLASS] != cls || e[EV_SPEC] != spec) continue;
        if (e[EV_MODE] == EV_MODE_MARK) {
            e[EV_STATUS] = EV_DELIVERED;
        } else if (e[EV_MODE] == EV_MODE_CALL && e[EV_FUNC]) {
            ((void (*)(void))e[EV_FUNC])();
        }
    }
    return 0;
}

static u32 k_undeliver_event(u32 cls, u32 spec) {
    for (u32 i = 0; i < k_evcb_count; ++i) {
        volatile u32* e = k_evcbs[i];
        if (e[EV_STATUS] == EV_DELIVERED && e[EV_MODE] == EV_MODE_MARK && e[EV_CLASS] == cls &&
            e[EV_SPEC] == spec)
            e[EV_STATUS] = EV_ENABLED;
    }
    return 0;
}

static u32 k_open_event(u32 cls, u32 spec, u32 mode, u32 func) {
    for (u32 i = 0; i < k_evcb_count; ++i) {
        volatile u32* e = k_evcbs[i];
        if (e[EV_STATUS] != EV_FREE) continue;
        e[EV_CLASS] = cls;
        e[EV_SPEC] = spec;
        e[EV_MODE] = mode;
        e[EV_FUNC] = func;
        e[EV_STATUS] = EV_DISABLED;
        /* The descriptor carries the table index in its low half, so slot 2 gives 0xF1000002. The
           event begins disabled and receives nothing until k_enable_event is called on it. */
        return 0xF1000000u | i;
    }
    return 0xFFFFFFFFu;
}

static volatile u32* k_event(u32 desc) {
    /* Only the low 16 bits are used; the tag in the upper half is not checked. An index past the
       table gives null, which the callers test for. */
    u32 i = desc & 0xFFFFu;
    return i < k_evcb_count ? k_evcbs[i] : 0;
}

static u32 k_close_event(u32 desc) {
    volatile u32* e = k_event(desc);
    if (e) e[EV_STATUS] = EV_FREE;
    return 1;
}

static u32 k_test_event(u32 desc) {
    volatile u32* e = k_event(desc);
    if (e && e[EV_STATUS] == EV_DELIVERED) {
        /* Testing consumes the delivery and arms the event again, so a second call returns 0 until
           the next one arrives. */
        e[EV_STATUS] = EV_ENABLED;
        return 1;
    }
    return 0;
}

/* Waits until the event is delivered; 0 at once when it is not enabled. */
static u32 k_wait_event(u32 desc) {
    volatile u32* e = k_event(desc);
    if (!e) return 0;
    for (;;) {
        /* Each pass reads the status afresh through the volatile pointer, because the change comes
           from an interrupt handler while this loop spins. Interrupts must therefore be on if the
           delivery depends on one. */
        u32 s = e[EV_STATUS];
        if (s == EV_DELIVERED) {
            e[EV_STATUS] = EV_ENABLED;
            return 1;
        }
        if (s != EV_ENABLED) return 0;
    }
}

static u32 k_enable_event(u32 desc) {
    volatile u32* e = k_event(desc);
    /* Enabling an event that is already delivered also discards that delivery. A free slot is left
       alone, so a stale descriptor cannot bring it to life. */
    if (e && e[EV_STATUS] != EV_FREE) e[EV_STATUS] = EV_ENABLED;
    return 1;
}

static u32 k_disable_event(u32 desc) {
    volatile u32* e = k_event(desc);
    if (e && e[EV_STATUS] != EV_FREE) e[EV_STATUS] = EV_DISABLED;
    return 1;
}

/* -------------------------------------------------------------- threads */

static u32 k_open_thread(u32 pc, u32 sp, u32 gp) {
    /* Slot 0 is skipped since it belongs to the main thread. */
    for (u32 i = 1; i < k_tcb_count; ++i) {
        u32* t = k_tcbs[i];
        if (t[0] == TCB_STATUS_USED) continue;
        k_memset(t, 0, TCB_SIZE);
        /* Registers 28, 29 and 30 are the global, stack and frame pointers; the rest start at
           zero. The new thread does not run until a switch loads this saved context. */
        t[TCB_OFF_REG(28) / 4] = gp;
        t[TCB_OFF_REG(29) / 4] = sp;
        t[TCB_OFF_REG(30) / 4] = sp;
        t[TCB_OFF_EPC / 4] = pc;
        /* Bit 2 is the previous interrupt enable, which the return from exception moves into the
           current one, and bit 10 unmasks the hardware interrupt line. The thread thus starts with
           interrupts on. */
        t[TCB_OFF_SR / 4] = 0x404;
        t[0] = TCB_STATUS_USED;
        return 0xFF000000u | i;
    }
    return 0xFFFFFFFFu;
}

static u32 k_close_thread(u32 handle) {
    u32 i = handle & 0xFFFFu;
    /* The running thread's slot is never freed, as the next exception would still save into it.
       The call returns 1 in that case too. */
    if (i < k_tcb_count && (u32)k_tcbs[i] != k_current_slot) k_tcbs[i][0] = TCB_STATUS_FREE;
    return 1;
}

/* Turns a thread handle into the TCB address that system call 3 expects. The result is 0 for a bad
   index, an unused slot or the thread already running, where there is nothing to switch to. */
u32 k_thread_switch_target(u32 handle) {
    u32 i = handle & 0xFFFFu;
    u32 t;
    if (i >= k_tcb_count) return 0;
    t = (u32)k_tcbs[i];
    if (k_tcbs[i][0] != TCB_STATUS_USED || t == k_current_slot) return 0;
    return t;
}

/* ------------------------------------------------------- root counters */

static u32 k_irq_bit_of_timer(u32 t) { return t == 3 ? 1u : (1u << (4 + t)); }

static u32 k_init_timer(u32 t, u32 reload, u32 flags) {
    u32 mode = 0x0048; /* reset at target, repeat */
    if (t > 3) return 0;
    if (t == 3) return 1;
    if (flags & 0x10) mode |= 0x0010;
    if (flags & 0x1000) mode |= 0x0100; /* alternate clock source */
    /* The counter is set to a neutral mode while its target changes. A write to the mode register
       also restarts the count at 0, so the final mode goes in last. */
    REG16(IO_T_MODE(t)) = 0;
    REG16(IO_T_TARGET(t)) = (u16)reload;
    REG16(IO_T_MODE(t)) = (u16)mode;
    return 1;
}

static u32 k_get_timer(u32 t) { return t < 3 ? REG16(IO_T_COUNT(t)) : 0; }

static u32 k_enable_timer_irq(u32 t) {
    if (t > 3) return 0;
    /* Counters 0, 1 and 2 use bits 4, 5 and 6 of the interrupt mask, and index 3 stands for the
       vblank in bit 0. */
    REG32(IO_I_MASK) |= k_irq_bit_of_timer(t);
    return 1;
}

static u32 k_disable_timer_irq(u32 t) {
    if (t > 3) return 0;
    REG32(IO_I_MASK) &= ~k_irq_bit_of_timer(t);
    return 1;
}

static u32 k_restart_timer(u32 t) {
    if (t > 2) return 0;
    REG16(IO_T_COUNT(t)) = 0;
    return 1;
}

/* Returns the previous flag so that a program can restore it. With flag 0 the interrupt stays
   pending after its event, and the program's own handler has to acknowledge it. */
static u32 k_change_clear_rcnt(u32 t, u32 flag) {
    u32 old;
    if (t > 3) return 0;
    old = k_clear_rcnt[t];
    k_clear_rcnt[t] = flag;
    return old;
}

static u32 k_change_clear_pad(u32 flag) {
    u32 old = k_clear_pad;
    k_clear_pad = flag;
    return old;
}

/* ------------------------------------------------------ interrupt chain */

static u32 k_enq_intrp(u32 prio, IntRP* e) {
    if (prio > 3 || !e) return 0;
    /* New entries go to the front, so the latest one added runs first within its priority. The
       entry is linked in place, not copied, and must stay valid until it is dequeued. */
    e->next = k_intrp_heads[prio];
    k_intrp_heads[prio] = e;
    return 1;
}

static u32 k_deq_intrp(u32 prio, IntRP* e) {
    IntRP** pp;
    if (prio > 3 || !e) return 0;
    /* pp points at the link that leads to the entry, so removing the head and removing a later
       entry are the same assignment. */
    for (pp = &k_intrp_heads[prio]; *pp; pp = &(*pp)->next) {
        if (*pp == e) {
            *pp = e->next;
            return 1;
        }
    }
    return 0;
}

static void k_set_custom_exit(u32* buf) { k_custom_exit = buf; }
static void k_set_default_exit(void) { k_custom_exit = 0; }

static void k_irq_service(void) {
    u32 pend;
    for (u32 prio = 0; prio < 4; ++prio) {
        IntRP* e = k_intrp_heads[prio];
        while (e) {
            /* The link is read before the handlers run, so an entry may dequeue itself from within
               its own call. */
            IntRP* next = e->next;
            if (e->first) {
                u32 r = e->first();
                if (r && e->second) e->second(r);
            }
            e = next;
        }
    }
    /* Read after the chain has run, so sources that a chain handler already acknowledged are not
       served again here. */
    pend = REG32(IO_I_STAT) & REG32(IO_I_MASK);
    if (pend & 1u) {
        k_pad_vblank();
        k_deliver_event(0xF2000003u, 2);
        /* Writing 0 to a bit of the status register acknowledges it and writing 1 leaves it alone,
           so ~1 clears the vblank and no other source. */
        if (k_clear_rcnt[3]) REG32(IO_I_STAT) = ~1u;
    }
    for (u32 t = 0; t < 3; ++t) {
        u32 bit = 1u << (4 + t);
        if (!(pend & bit)) continue;
        k_deliver_event(0xF2000000u + t, 2);
        if (k_clear_rcnt[t]) REG32(IO_I_STAT) = ~bit;
    }
    if (k_custom_exit) k_restore_state(k_custom_exit, 1);
}

/* Called by k_exception with the current TCB holding the interrupted
 * context; returns to k_return_from_exception. */
void k_exception_main(u32* tcb) {
    u32 code = (tcb[TCB_OFF_CAUSE / 4] >> 2) & 0x1F;
    if (code == 0) {
        k_irq_service();
        return;
    }
    /* Steps past the SYSCALL instruction, which would otherwise run again on return. Interrupts
       left above with the address unchanged, as their interrupted instruction still has to run. */
    tcb[TCB_OFF_EPC / 4] += 4;
    if (code == 8) {
        u32 fn = tcb[TCB_OFF_REG(4) / 4];
        u32* sr = &tcb[TCB_OFF_SR / 4];
        switch (fn) {
        case 0: break;
        case 1: /* EnterCriticalSection: interrupts stay off after the return */
            /* Returns whether interrupts were on before, from the saved previous-enable bit, so
               that a caller can tell whether to turn them on again. The saved copy is edited
               because the return from exception loads it. */
            tcb[TCB_OFF_REG(2) / 4] = (*sr >> 2) & 1u;
            *sr &= ~4u;
            break;
        case 2: /* ExitCriticalSection */
            *sr |= 0x404u;
            tcb[TCB_OFF_REG(2) / 4] = 0;
            break;
        case 3: { /* ChangeThread: resume the target from its TCB */
            u32 target = tcb[TCB_OFF_REG(5) / 4];
            /* The 1 goes into the TCB of the thread being left, so it sees that result when it is
               resumed later. The target keeps its own register 2. */
            tcb[TCB_OFF_REG(2) / 4] = 1;
            /* The target must match a TCB in the table that is in use; otherwise k_current_slot
               keeps its value and the calling thread simply continues. */
            for (u32 i = 0; i < k_tcb_count; ++i)
                if ((u32)k_tcbs[i] == target && k_tcbs[i][0] == TCB_STATUS_USED)
                    k_current_slot = target;
            break;
        }
        default: k_deliver_event(0xF0000010u, 0x4000); break;
        }
        return;
    }
    /* Subtracting 4 undoes the step made above, so the message shows the saved address of the
       exception itself. */
    k_printf("openbios: exception %u at %08x\n", code, tcb[TCB_OFF_EPC / 4] - 4);
}

/* ----------------------------------------------------------- misc calls */

static void k_exit(int status) {
    k_printf("openbios: program exited with status %d\n", status);
    k_halt();
}

void k_unimplemented(u32 vector, u32 fn) {
    k_printf("openbios: unimplemented kernel call %c(%02Xh)\n",
             vector == 0xA0 ? 'A' : (vector == 0xB0 ? 'B' : 'C'), fn);
    k_halt();
}

static void k_flush_cache(void) {}
static void k_gpu_gp1(u32 cmd) { REG32(IO_GP1) = cmd; }
static void k_gpu_gp0(u32 cmd) { REG32(IO_GP0) = cmd; }
/* The same address serves both ways on this GPU port: reads give the status and writes take
   display control commands. */
static u32 k_gpu_status(void) { return REG32(IO_GP1); }
static void* k_get_c0_table(void) { return k_c0_table; }
static void* k_get_b0_table(void) { return k_b0_table; }
static u32 k_nop_zero(void) { return 0; }

/* --------------------------------------------------------------- tables */

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverride-init"
void* k_a0_table[0xC0] = {
    [0 ... 0xBF] = (void*)k_unimpl_a0,
    [0x06] = (void*)k_exit,         [0x0E] = (void*)k_abs,
    [0x0F] = (void*)k_abs,          [0x10] = (void*)k_atoi,
    [0x11] = (void*)k_atoi,         [0x13] = (void*)k_save_state,
    [0x14] = (void*)k_restore_state, [0x15] = (void*)k_strcat,
    [0x16] = (void*)k_strncat,      [0x17] = (void*)k_strcmp,
    [0x18] = (void*)k_strncmp,      [0x19] = (void*)k_strcpy,
    [0x1A] = (void*)k_strncpy,      [0x1B] = (void*)k_strlen,
    [0x1C] = (void*)k_strchr,       [0x1D] = (void*)k_strrchr,
    [0x1E] = (void*)k_strchr,       [0x1F] = (void*)k_strrchr,
    [0x25] = (void*)k_toupper,      [0x26] = (void*)k_tolower,
    [0x27] = (void*)k_bcopy,        [0x28] = (void*)k_bzero,
    [0x29] = (void*)k_memcmp,       [0x2A] = (void*)k_memcpy,
    [0x2B] = (void*)k_memset,       [0x2C] = (void*)k_memmove,
    [0x2D] = (void*)k_memcmp,       [0x2E] = (void*)k_memchr,
    [0x2F] = (void*)k_rand,         [0x30] = (void*)k_srand,
    [0x33] = (void*)k_malloc,       [0x34] = (void*)k_free,
    [0x37] = (void*)k_calloc,       [0x38] = (void*)k_realloc,
    [0x39] = (void*)k_init_heap,    [0x3A] = (void*)k_exit,
    [0x3C] = (void*)k_putchar,      [0x3E] = (void*)k_puts,
    [0x3F] = (void*)k_printf,       [0x41] = (void*)k_load_test,
    [0x43] = (void*)k_exec,         [0x44] = (void*)k_flush_cache,
    [0x48] = (void*)k_gpu_gp1,      [0x49] = (void*)k_gpu_gp0,
    [0x4D] = (void*)k_gpu_status,   [0x51] = (void*)k_load_exec,
};
/* The range entry fills all 96 slots first and the later entries override it, so a number with no
   entry of its own, such as 0x11, reaches k_unimpl_b0. The table is writable, and programs get its
   address from call 0x57. */
void* k_b0_table[0x60] = {
    [0 ... 0x5F] = (void*)k_unimpl_b0,
    [0x00] = (void*)k_alloc_kernel,      [0x01] = (void*)k_free_kernel,
    [0x02] = (void*)k_init_timer,        [0x03] = (void*)k_get_timer,
    [0x04] = (void*)k_enable_timer_irq,  [0x05] = (void*)k_disable_timer_irq,
    [0x06] = (void*)k_restart_timer,     [0x07] = (void*)k_deliver_event,
    [0x08] = (void*)k_open_event,        [0x09] = (void*)k_close_event,
    [0x0A] = (void*)k_wait_event,        [0x0B] = (void*)k_test_event,
    [0x0C] = (void*)k_enable_event,      [0x0D] = (void*)k_disable_event,
    [0x0E] = (void*)k_open_thread,       [0x0F] = (void*)k_close_thread,
    [0x10] = (void*)k_change_thread,     [0x12] = (void*)k_init_pad,
    [0x13] = (void*)k_start_pad,         [0x14] = (void*)k_stop_pad,
    [0x17] = (void*)k_return_from_exception,
    [0x18] = (void*)k_set_default_exit,  [0x19] = (void*)k_set_custom_exit,
    [0x20] = (void*)k_undeliver_event,   [0x32] = (void*)k_open,
    [0x33] = (void*)k_lseek,             [0x34] = (void*)k_read,
    [0x35] = (void*)k_write,             [0x36] = (void*)k_close,
    [0x3D] = (void*)k_putchar,           [0x3F] = (void*)k_puts,
    [0x41] = (void*)k_format,            [0x42] = (void*)k_firstfile,
    [0x43] = (void*)k_nextfile,          [0x45] = (void*)k_erase,
    [0x4A] = (void*)k_init_card,         [0x4B] = (void*)k_start_card,
    [0x4C] = (void*)k_stop_card,         [0x4D] = (void*)k_card_info,
    [0x4E] = (void*)k_card_write,        [0x4F] = (void*)k_card_read,
    [0x50] = (void*)k_new_card,          [0x54] = (void*)k_get_errno,
    [0x55] = (void*)k_get_error,         [0x56] = (void*)k_get_c0_table,
    [0x57] = (void*)k_get_b0_table,      [0x5B] = (void*)k_change_clear_pad,
    [0x5C] = (void*)k_card_status,       [0x5D] = (void*)k_card_wait,
};
void* k_c0_table[0x20] = {
    [0 ... 0x1F] = (void*)k_unimpl_c0,
    [0x02] = (void*)k_enq_intrp,         [0x03] = (void*)k_deq_intrp,
    [0x0A] = (void*)k_change_clear_rcnt, [0x0C] = (void*)k_nop_zero,
};
#pragma GCC diagnostic pop

/* ------------------------------------------------------- initialisation */

static u32 k_clamp(u32 v, u32 lo, u32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Thread and event tables (again after SYSTEM.CNF names other counts):
 * thread 0 is the running main thread; the table words go in last. */
void k_init_kernel(u32 tcbs, u32 events) {
    volatile u32* tot = (volatile u32*)K_TOT;
    tcbs = k_clamp(tcbs, 1, TCB_MAX);
    events = k_clamp(events, 1, EVCB_MAX);
    tot[4] = 0; /* 0x110 / 0x114 stay 0 while the tables change */
    tot[5] = 0;
    /* Blocks handed out by k_alloc_kernel before this point are forgotten, so none may be in use
       across a second call. */
    heap_init(&k_kernel_heap, k_kernel_heap_mem, sizeof k_kernel_heap_mem);
    k_tcb_count = tcbs;
    /* Only the status word of slot 0 is written, since the main thread is running and its saved
       registers must survive a second call. */
    k_tcbs[0][0] = TCB_STATUS_USED;
    /* Runs to TCB_MAX and not to the requested count, so slots used under an earlier, larger count
       are released too. */
    for (u32 i = 1; i < TCB_MAX; ++i) {
        k_memset(k_tcbs[i], 0, TCB_SIZE);
        k_tcbs[i][0] = TCB_STATUS_FREE;
    }
    k_memset(k_evcbs, 0, sizeof k_evcbs);
    k_evcb_count = events;
    k_current_slot = (u32)k_tcbs[0];
    tot[0] = (u32)k_intrp_heads;
    tot[1] = sizeof k_intrp_heads;
    /* The table holds the address of k_current_slot and not its value, so it stays correct across
       thread switches. */
    tot[2] = (u32)&k_current_slot;
    tot[3] = 4;
    tot[8] = (u32)k_evcbs;
    tot[9] = events * EVCB_SIZE;
    tot[4] = (u32)k_tcbs;
    tot[5] = tcbs * TCB_SIZE;
}

static void k_put_stub(u32 addr, u32 target, u32 reg) {
    volatile u32* w = (volatile u32*)addr;
    u32 lo = target & 0xFFFFu;
    /* ADDIU sign-extends its 16-bit operand, so hi is one higher when bit 15 of lo is set. For
       0x80018ABC, hi is 0x8002 and lo is 0x8ABC, which adds as 0xFFFF8ABC and gives the target
       again. */
    u32 hi = (target >> 16) + ((lo & 0x8000u) ? 1u : 0u);
    w[0] = 0x3C000000u | (reg << 16) | (hi & 0xFFFFu);      /* LUI reg, hi */
    w[1] = 0x24000000u | (reg << 21) | (reg << 16) | lo;    /* ADDIU reg, reg, lo */
    w[2] = (reg << 21) | 0x08u;                             /* JR reg */
    /* The instruction after a jump still executes on MIPS, so this slot must hold something
       harmless. */
    w[3] = 0;                                               /* NOP */
}

/* Exception vector at 0x80 and the call stubs at 0xA0, 0xB0, 0xC0. */
void k_install_vectors(void) {
    /* Register 26 is reserved for the kernel, so the vector can use it without losing a value of
       the interrupted program. The call stubs below use register 8, a temporary that callers do
       not expect to be preserved. */
    k_put_stub(K_EXC_VECTOR, (u32)k_exception, 26);
    k_put_stub(K_STUB_A0, (u32)k_a0_dispatch, 8);
    k_put_stub(K_STUB_B0, (u32)k_b0_dispatch, 8);
    /* Each stub takes 16 bytes, exactly the distance between the entry points 0xA0, 0xB0 and 0xC0,
       so a stub cannot grow without running into the next. */
    k_put_stub(K_STUB_C0, (u32)k_c0_dispatch, 8);
}
