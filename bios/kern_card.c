/* Kernel: files on memory cards, the "bu00:" (port 1) and "bu10:" (port 2)
 * devices: open (and create), read, write, lseek, close, erase, firstfile /
 * nextfile and format. A card holds a header frame, 15 directory frames
 * (one per 8 KiB block) and the blocks; a file is a chain of blocks whose
 * first directory entry carries its name and size. Reads and writes are
 * whole 128-byte frames and finish before the call returns. */
#include "kern.h"

#define DIR_FRAMES 15u
#define BLOCK_FRAMES 64u
#define BLOCK_BYTES (BLOCK_FRAMES * K_FRAME_BYTES)
#define NAME_MAX_LEN 20u
#define NAME_OFFSET 0x0Au
#define NO_NEXT 0xFFFFu

/* Directory entry states (byte 0). */
#define ENT_FREE 0xA0u
#define ENT_FIRST 0x51u
#define ENT_MIDDLE 0x52u
#define ENT_LAST 0x53u
#define ENT_DELETED_FIRST 0xA1u
#define ENT_DELETED_MIDDLE 0xA2u
#define ENT_DELETED_LAST 0xA3u

/* open() modes. */
#define O_READ 0x0001u
#define O_WRITE 0x0002u
#define O_CREATE 0x0200u

/* Errors reported through _get_errno. */
#define E_NOENT 2
#define E_BADF 9
#define E_BUSY 16
#define E_EXIST 17
#define E_NODEV 19
#define E_INVAL 22
#define E_MFILE 24
#define E_NOSPC 28
#define E_IO 5

#define MAX_FILES 4
#define FIRST_FD 2

typedef struct CardFile {
    u32 used;
    u32 port;
    u32 first_block; /* 0..14 */
    u32 size;
    u32 pos;
} CardFile;

/* A direntry as firstfile/nextfile fill it (40 bytes). */
typedef struct DirEntry {
    char name[NAME_MAX_LEN];
    u32 attr;
    u32 size;
    u32 next;
    u32 head; /* first frame of the file */
    u32 system;
} DirEntry;

static u8 k_dir[2][DIR_FRAMES][K_FRAME_BYTES];
static u32 k_dir_valid[2];
static CardFile k_files[MAX_FILES];
static u8 k_frame_buf[K_FRAME_BYTES];
static int k_errno;

/* firstfile/nextfile search state. */
static char k_find_pattern[NAME_MAX_LEN + 1];
static u32 k_find_port;
static u32 k_find_next;

static int fail(int err) {
    k_errno = err;
    return -1;
}

/* The same for calls that answer 1 or 0. */
static u32 fail0(int err) {
    k_errno = err;
    return 0;
}

void k_card_forget_directories(void) { k_dir_valid[0] = k_dir_valid[1] = 0; }

/* ---------------------------------------------------------- names */

/* "buXY:NAME": X the port, Y 0. Returns the name, or 0. */
static const char* parse_device(const char* path, u32* port) {
    if (!path || path[0] != 'b' || path[1] != 'u' || (path[2] != '0' && path[2] != '1') || path[3] != '0' ||
        path[4] != ':')
        return 0;
    *port = (u32)(path[2] - '0');
    return path + 5;
}

static int name_equal(const u8* entry_name, const char* name) {
    for (u32 i = 0; i < NAME_MAX_LEN; ++i) {
        if ((u8)name[i] != entry_name[i]) return 0;
        if (!name[i]) return 1;
    }
    return name[NAME_MAX_LEN] == 0;
}

/* '?' matches one character, '*' any run of them. */
static int name_matches(const char* pattern, const u8* name) {
    const char* star = 0;
    const u8* resume = 0;
    u32 n = 0;
    while (n < NAME_MAX_LEN && name[n]) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name + n;
        } else if (*pattern == '?' || (u8)*pattern == name[n]) {
            ++pattern;
            ++n;
        } else if (star) {
            pattern = star + 1;
            n = (u32)(++resume - name);
        } else {
            return 0;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

/* ------------------------------------------------------ directory */

static u8 entry_check(const u8* f) {
    u8 x = 0;
    for (u32 i = 0; i < K_FRAME_BYTES - 1; ++i) x ^= f[i];
    return x;
}

static u32 rd16(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8); }
static u32 rd32(const u8* p) { return rd16(p) | (rd16(p + 2) << 16); }
static void wr16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
static void wr32(u8* p, u32 v) {
    wr16(p, v);
    wr16(p + 2, v >> 16);
}

/* Reads the port's directory unless it is known; 0 on success. */
static int load_directory(u32 port) {
    if (k_dir_valid[port]) return 0;
    for (u32 b = 0; b < DIR_FRAMES; ++b) {
        int r = k_card_read_frame(port, b + 1, k_dir[port][b]);
        if (r != K_CARD_OK) return fail(r == K_CARD_NONE ? E_NODEV : E_IO);
    }
    k_dir_valid[port] = 1;
    return 0;
}

static int store_entry(u32 port, u32 block) {
    u8* e = k_dir[port][block];
    e[K_FRAME_BYTES - 1] = entry_check(e);
    if (k_card_write_frame(port, block + 1, e) != K_CARD_OK) {
        k_dir_valid[port] = 0;
        return fail(E_IO);
    }
    return 0;
}

/* The first block of the named file, or -1. */
static int find_file(u32 port, const char* name) {
    for (u32 b = 0; b < DIR_FRAMES; ++b) {
        const u8* e = k_dir[port][b];
        if (e[0] == ENT_FIRST && name_equal(e + NAME_OFFSET, name)) return (int)b;
    }
    return -1;
}

/* The n-th block of a file's chain, or -1. */
static int nth_block(u32 port, u32 first, u32 n) {
    u32 b = first;
    while (n--) {
        b = rd16(k_dir[port][b] + 8);
        if (b >= DIR_FRAMES) return -1;
    }
    return (int)b;
}

static int entry_free(const u8* e) {
    return e[0] == ENT_FREE || e[0] == ENT_DELETED_FIRST || e[0] == ENT_DELETED_MIDDLE ||
           e[0] == ENT_DELETED_LAST;
}

/* Claims n free blocks for a new file; its first block, or -1. */
static int create_file(u32 port, const char* name, u32 blocks) {
    u32 chain[DIR_FRAMES];
    u32 found = 0;
    if (k_strlen(name) == 0 || k_strlen(name) > NAME_MAX_LEN) return fail(E_INVAL);
    if (find_file(port, name) >= 0) return fail(E_EXIST);
    for (u32 b = 0; b < DIR_FRAMES && found < blocks; ++b)
        if (entry_free(k_dir[port][b])) chain[found++] = b;
    if (found < blocks) return fail(E_NOSPC);
    for (u32 i = 0; i < blocks; ++i) {
        u8* e = k_dir[port][chain[i]];
        k_memset(e, 0, K_FRAME_BYTES);
        e[0] = i == 0 ? ENT_FIRST : (i + 1 == blocks ? ENT_LAST : ENT_MIDDLE);
        if (i == 0) {
            wr32(e + 4, blocks * BLOCK_BYTES);
            for (u32 c = 0; c < NAME_MAX_LEN && name[c]; ++c) e[NAME_OFFSET + c] = (u8)name[c];
        }
        wr16(e + 8, i + 1 < blocks ? chain[i + 1] : NO_NEXT);
    }
    /* The later blocks first: the file appears only with its first entry. */
    for (u32 i = blocks; i-- > 0;)
        if (store_entry(port, chain[i]) < 0) return -1;
    return (int)chain[0];
}

/* ----------------------------------------------------------- files */

static CardFile* file_of(int fd) {
    u32 i = (u32)(fd - FIRST_FD);
    return i < MAX_FILES && k_files[i].used ? &k_files[i] : 0;
}

/* B(32h) open(name, mode) */
int k_open(const char* path, u32 mode) {
    u32 port, slot;
    int first;
    const char* name = parse_device(path, &port);
    if (!name) {
        k_printf("openbios: open: %s is not a memory card file\n", path ? path : "(null)");
        return fail(E_NODEV);
    }
    for (slot = 0; slot < MAX_FILES && k_files[slot].used; ++slot) {}
    if (slot == MAX_FILES) return fail(E_MFILE);
    if (load_directory(port) < 0) return -1;
    first = find_file(port, name);
    if (first < 0 && (mode & O_CREATE)) {
        u32 blocks = mode >> 16;
        first = create_file(port, name, blocks ? blocks : 1u);
        if (first < 0) return -1;
    } else if (first < 0) {
        return fail(E_NOENT);
    } else if (mode & O_CREATE) {
        return fail(E_EXIST);
    }
    k_files[slot].used = 1;
    k_files[slot].port = port;
    k_files[slot].first_block = (u32)first;
    k_files[slot].size = rd32(k_dir[port][first] + 4);
    k_files[slot].pos = 0;
    return (int)slot + FIRST_FD;
}

/* B(36h) close(fd) */
int k_close(int fd) {
    CardFile* f = file_of(fd);
    if (!f) return fail(E_BADF);
    f->used = 0;
    return fd;
}

/* B(33h) lseek(fd, offset, whence): from the start (0) or from here (1). */
int k_lseek(int fd, int offset, int whence) {
    CardFile* f = file_of(fd);
    int pos;
    if (!f) return fail(E_BADF);
    pos = whence == 1 ? (int)f->pos + offset : whence == 0 ? offset : -1;
    if (pos < 0 || (u32)pos > f->size) return fail(E_INVAL);
    f->pos = (u32)pos;
    return pos;
}

/* Moves whole frames between buf and the file at its position. */
static int file_frames(int fd, u8* buf, int length, int write) {
    CardFile* f = file_of(fd);
    u32 done = 0, n;
    if (!f) return fail(E_BADF);
    if (length < 0 || ((u32)length % K_FRAME_BYTES) || (f->pos % K_FRAME_BYTES) || !buf)
        return fail(E_INVAL);
    n = (u32)length;
    if (n > f->size - f->pos) n = f->size - f->pos;
    while (done < n) {
        u32 index = f->pos / K_FRAME_BYTES;
        int block = nth_block(f->port, f->first_block, index / BLOCK_FRAMES);
        u32 frame;
        int r;
        if (block < 0) return fail(E_IO);
        frame = ((u32)block + 1u) * BLOCK_FRAMES + index % BLOCK_FRAMES;
        /* The caller's buffer may sit at any address: frames go through our own. */
        if (write) {
            k_memcpy(k_frame_buf, buf + done, K_FRAME_BYTES);
            r = k_card_write_frame(f->port, frame, k_frame_buf);
        } else {
            r = k_card_read_frame(f->port, frame, k_frame_buf);
            if (r == K_CARD_OK) k_memcpy(buf + done, k_frame_buf, K_FRAME_BYTES);
        }
        if (r != K_CARD_OK) return fail(E_IO);
        done += K_FRAME_BYTES;
        f->pos += K_FRAME_BYTES;
    }
    return (int)done;
}

/* B(34h) read(fd, dst, length) */
int k_read(int fd, u8* dst, int length) { return file_frames(fd, dst, length, 0); }

/* B(35h) write(fd, src, length) */
int k_write(int fd, const u8* src, int length) { return file_frames(fd, (u8*)src, length, 1); }

/* B(45h) erase(name): 1 when the file was deleted. */
u32 k_erase(const char* path) {
    u32 port;
    int first, b;
    const char* name = parse_device(path, &port);
    if (!name) return fail0(E_NODEV);
    if (load_directory(port) < 0) return 0;
    first = find_file(port, name);
    if (first < 0) return fail0(E_NOENT);
    for (u32 i = 0; i < MAX_FILES; ++i)
        if (k_files[i].used && k_files[i].port == port && k_files[i].first_block == (u32)first)
            return fail0(E_BUSY);
    for (b = first; b >= 0 && b < (int)DIR_FRAMES;) {
        u8* e = k_dir[port][b];
        int next = (int)rd16(e + 8);
        e[0] = e[0] == ENT_FIRST ? ENT_DELETED_FIRST : e[0] == ENT_LAST ? ENT_DELETED_LAST : ENT_DELETED_MIDDLE;
        if (store_entry(port, (u32)b) < 0) return 0;
        b = next == NO_NEXT ? -1 : next;
    }
    return 1;
}

static DirEntry* fill_entry(DirEntry* out) {
    for (; k_find_next < DIR_FRAMES; ++k_find_next) {
        const u8* e = k_dir[k_find_port][k_find_next];
        if (e[0] != ENT_FIRST || !name_matches(k_find_pattern, e + NAME_OFFSET)) continue;
        k_memset(out, 0, sizeof *out);
        for (u32 c = 0; c < NAME_MAX_LEN && e[NAME_OFFSET + c]; ++c) out->name[c] = (char)e[NAME_OFFSET + c];
        out->attr = e[0];
        out->size = rd32(e + 4);
        out->head = (k_find_next + 1u) * BLOCK_FRAMES;
        ++k_find_next;
        return out;
    }
    return 0;
}

/* B(42h) firstfile(pattern, direntry): the first matching file, or 0. */
DirEntry* k_firstfile(const char* path, DirEntry* out) {
    u32 port;
    const char* pattern = parse_device(path, &port);
    if (!pattern || !out) {
        fail(E_NODEV);
        return 0;
    }
    {
        u32 c = 0;
        for (; c < NAME_MAX_LEN && pattern[c]; ++c) k_find_pattern[c] = pattern[c];
        k_find_pattern[c] = 0;
    }
    k_find_port = port;
    k_find_next = 0;
    k_card_forget_directories();
    if (load_directory(port) < 0) return 0;
    return fill_entry(out);
}

/* B(43h) nextfile(direntry) */
DirEntry* k_nextfile(DirEntry* out) { return out ? fill_entry(out) : 0; }

/* B(41h) format(device): a fresh card, header and directory. */
u32 k_format(const char* path) {
    u32 port;
    const char* rest = parse_device(path, &port);
    if (!rest) return fail0(E_NODEV);
    for (u32 i = 0; i < MAX_FILES; ++i)
        if (k_files[i].used && k_files[i].port == port) return fail0(E_BUSY);
    k_dir_valid[port] = 0;
    for (u32 frame = 0; frame < BLOCK_FRAMES; ++frame) {
        u8* f = k_frame_buf;
        k_memset(f, 0, K_FRAME_BYTES);
        if (frame == 0 || frame == BLOCK_FRAMES - 1) {
            f[0] = 'M';
            f[1] = 'C';
        } else if (frame <= DIR_FRAMES) {
            f[0] = ENT_FREE;
            f[8] = f[9] = 0xFF;
        } else if (frame <= 35) { /* the list of broken frames: none */
            k_memset(f, 0xFF, 4);
            f[8] = f[9] = 0xFF;
        }
        if (frame <= 35 || frame == BLOCK_FRAMES - 1) f[K_FRAME_BYTES - 1] = entry_check(f);
        if (k_card_write_frame(port, frame, f) != K_CARD_OK) return fail0(E_IO);
    }
    return 1;
}

/* B(54h) _get_errno(), B(55h) _get_error(fd): the last error. */
int k_get_errno(void) { return k_errno; }
int k_get_error(int fd) {
    (void)fd;
    return k_errno;
}
