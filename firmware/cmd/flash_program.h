// Programming the data flash from the host port, line by line (xmp) or as a
// raw stream (bdld), and its erases. The commands themselves are in
// flash_program_commands.cpp.
#pragma once

#include <cstdint>

enum {
    XMP_LINE_MAX = 257,   // characters of one programming line, CR included
    XMP_DATA_MAX = 128,   // data bytes of one programming line
    BDLD_BLOCK = 128,   // bytes programmed per block of a download
};

// count bytes at address, split at a 256-byte page boundary: 0 done, 1 the
// bytes would end past Flash1Size. Callers pass at most 128 bytes.
int ZN_ExtMem_ProgramArea(uint32_t address, const uint8_t *data, uint32_t count, int flags);
// One 64 KB unit: 0 done, 3 unit not below Flash1NumSectors.
int ZN_ExtMem_Erase_Sector(uint32_t unit);
int ZN_ExtMem_Erase_Chip(void);
// Streams length bytes from the host port into the data flash at address,
// paced with XON; timeout_ms without a completed block aborts. 1 done, 0
// aborted (overflow, time-out, receive error or a refused write).
int doEEPROMBinDownload(uint32_t address, uint32_t length, uint32_t timeout_ms);

// One programming line (its terminator already dropped) turned into data
// bytes: the space escapes of xmp. Returns the bytes in out; quit set on
// " Q"/" q", overflow when more than XMP_DATA_MAX bytes were given, pastEnd
// when the bytes already collected exceed `limit` (the room left before the
// end of the data flash). echo, when given, sees each stored byte.
struct XmpLine {
    uint8_t data[XMP_DATA_MAX];
    uint32_t count;
    uint8_t quit;
    uint8_t overflow;
    uint8_t pastEnd;
};
void xmpDecodeLine(const char *text, uint32_t length, int64_t limit, XmpLine *out,
                   void (*echo)(uint32_t index, uint8_t value));
