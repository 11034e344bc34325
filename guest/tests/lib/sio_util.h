/* The controller and memory-card port driven through its registers, one
 * byte at a time, the way a driver without the BIOS does it. */
#ifndef GUEST_SIO_UTIL_H
#define GUEST_SIO_UTIL_H

#define SIO_CTRL_SELECT 0x1003u /* transmit, select, interrupt on ACK */
#define SIO_CTRL_PORT2 0x2000u

void sio_select(int port);
void sio_deselect(void);
/* Sends a byte; returns the answer (-1: none) and whether the device
 * acknowledged it (I_STAT bit 7 after the byte). */
int sio_xfer(unsigned int byte, int* ack);
/* A whole transfer under one select: checks every answer against want and
 * that every byte but the last was acknowledged; prints "ok NAME" or the
 * first difference. */
int sio_transcript(const char* name, int port, const unsigned char* send, const unsigned char* want,
                   int n);

#endif
