/* CPU-bound work shared by the guest benchmark program and its host build. */
#ifndef CPU_WORK_H
#define CPU_WORK_H

/* Runs rounds of sorting, hashing and matrix arithmetic; returns a checksum. */
unsigned int cpu_work(unsigned int rounds, unsigned int seed);

#define CPU_WORK_ROUNDS 4u
#define CPU_WORK_SEED 0x1234567u

#endif
