/* Guest side of the CPU benchmark: the work, its checksum returned in v0. */
#include "cpu_work.h"

int main(void) { return (int)cpu_work(CPU_WORK_ROUNDS, CPU_WORK_SEED); }
