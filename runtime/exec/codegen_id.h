/* The identity of the generated-code contract this runtime implements: the
 * CPU record's layout, the function forms and the overlay callback table.
 * Native overlay libraries are filed in the overlay cache under these values
 * and the machine snapshot header carries the hash, so code or state made for
 * another contract is never used. Change the hash whenever that contract
 * changes. Plain defines: the overlay compile tool reads them from this file. */
#ifndef PSX_CODEGEN_ID_H
#define PSX_CODEGEN_ID_H

#define PSX_CODEGEN_VERSION 10
#define PSX_CODEGEN_HASH 0xFE0FE804u

#endif
