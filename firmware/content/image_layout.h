// The bitmap/macro image's byte layout, as the module loads it and as the PC
// tools write it. All fields are little-endian: an 8-byte header (magic,
// record count, image size), a table of 12-byte record entries (type, 3
// reserved bytes, content offset, content size), then the record contents.
// Every offset counts from the image's first byte and must lie below the
// size of the module's image buffer.
#pragma once

#include <cstdint>

constexpr uint16_t IMAGE_MAGIC = 0xFEEB;
constexpr uint32_t IMAGE_HEADER = 8;   // magic, record count, image size
constexpr uint32_t IMAGE_ENTRY = 12;   // one record entry
constexpr uint32_t IMAGE_DESCRIPTOR = 20;   // a bitmap's descriptor
constexpr uint32_t EXTMEM_BYTES = 0xB00000;   // the module's image buffer

enum {
    REC_BLANK = 0,
    REC_BITMAP = 1,
    REC_COMPRESSED = 2,
    REC_MACROS = 3,
    REC_FONT = 4,
    REC_TRANSPARENT = 5,
    REC_TYPE_MAX = 5,
};
