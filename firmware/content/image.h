// The bitmap/macro image in RAM: its buffer, header and record table, the
// fix-up that turns the image's offsets into references, and the user fonts.
//
// The image is little-endian and read byte by byte, so nothing here depends
// on alignment. On the module the buffer is the RAM right below the frame
// buffer, at EXTMEM_ADDR; a converted field holds EXTMEM_ADDR + offset, which
// is what a pointer into the buffer is there. Here the same 32-bit values are
// kept and turned back into places in ExtMemBuffer by ZN_ExtMem_At, which
// checks every one against the buffer's end.
#pragma once

#include <cstdint>

#include "content/image_layout.h"

constexpr uint32_t EXTMEM_ADDR = 0x20200000;   // the buffer in the module's memory map

extern uint8_t ExtMemBuffer[EXTMEM_BYTES];
extern uint32_t ExtMemSize;   // EXTMEM_BYTES
extern uint8_t splashShown;   // image loading drew a splash picture

// Little-endian fields of the buffer; positions past its end read 0.
uint32_t ZN_ExtMem_Rd16(uint64_t pos);
uint32_t ZN_ExtMem_Rd32(uint64_t pos);

uint32_t ZN_ExtMem_Magic(void);
uint32_t ZN_ExtMem_RecordCount(void);
uint32_t ZN_ExtMem_ImageSize(void);
// The record entry of record n (type, 3 reserved bytes, offset, size), or
// nullptr beyond the table.
uint8_t *ZN_ExtMem_Record(uint32_t n);

// The buffer at a converted field value v, when `length` bytes from there lie
// inside the buffer; nullptr otherwise (an unconverted or invalid value too).
uint8_t *ZN_ExtMem_At(uint32_t v, uint64_t length);
// Bytes of the buffer from the place a converted value refers to, to its end
// (0 for a value that is not converted).
uint32_t ZN_ExtMem_BytesFrom(uint32_t v);

// Converts the 32-bit field at `field` (inside the buffer) in place: an
// offset below ExtMemSize becomes EXTMEM_ADDR + offset, a converted value
// stays. 1 when the field is valid afterwards, 0 when it is neither.
int tryFixup(uint8_t *field);
// The fix-up pass over a freshly loaded image; then registers its fonts.
void ZN_Fixup_ExtMem(void);
// The buffer no longer holds a usable image (a load is under way or failed):
// forgets its fonts.
void ZN_ExtMem_Forget(void);
