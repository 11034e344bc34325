/* Memory-card images as start-up and shutdown use them: opening the two
 * slots and writing changed images back. */
#ifndef PSX_MEMCARD_H
#define PSX_MEMCARD_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Opens the two card images (path null = standard name in dir). */
void memcard_init_slots(const char* dir, const char* card1, int enable1, const char* card2,
                        int enable2);
/* Writes every changed card image to its file. */
void memcard_flush_all(void);

PSX_EXTERN_C_END

#endif
