/* The interface between the overlay host program and its two overlays: each
 * overlay is a raw image linked at OVL_ADDR whose first word is ovl_main. */
#ifndef OVL_API_H
#define OVL_API_H

#define OVL_ADDR 0x80100000u
#define OVL_MAX_BYTES 0x8000u

typedef unsigned int (*OvlMain)(unsigned int n);

/* The computations of overlay 1 and 2; the host checks against its own copy. */
static inline unsigned int ovl1_step(unsigned int acc, unsigned int i) {
    return acc + (i * i ^ (i >> 3)) + 7u;
}
static inline unsigned int ovl2_step(unsigned int acc, unsigned int i) {
    return (acc ^ (i * 0x9E37u + 1u)) * 16777619u;
}

#endif
