#include "content/image.h"

#include <cstring>

#include "graphics/fonts.h"
#include "lib/base/byte_order.h"

// Word-aligned, so that the record table and descriptors could be read as
// words on the module.
alignas(4) uint8_t ExtMemBuffer[EXTMEM_BYTES];
uint32_t ExtMemSize = EXTMEM_BYTES;
uint8_t splashShown;

namespace {

enum {
    USER_FONTS_MAX = 128,   // fonts of one image that f can select
    USER_FONT_NAME_MAX = 31,
    MACRO_ENTRY = 8,
    DESC_DATA = 8,   // pixel-data offset in a bitmap descriptor
    FONT_NAME = 0,   // name and data offsets of a user-font record
    FONT_DATA = 4,
};

// ExtMemSize, but never more than the buffer really has.
inline uint32_t limit(void)
{
    return ExtMemSize < EXTMEM_BYTES ? ExtMemSize : EXTMEM_BYTES;
}

inline void wr32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// The image's user fonts, in record order, as font entries that stay put
// while the image does. Their names are copies: the current font and the
// saved graphics states keep naming a font while a new image is read over
// the old one.
ZN_FontEntry userFonts[USER_FONTS_MAX];
char userFontNames[USER_FONTS_MAX][USER_FONT_NAME_MAX + 1];
int userFontCount;

const ZN_FontEntry *userFontAt(int n)
{
    return n >= 0 && n < userFontCount ? &userFonts[n] : nullptr;
}

// A field of 4 bytes at a converted value, or nullptr.
uint8_t *fieldAt(uint32_t v, uint64_t offset)
{
    uint64_t at = (uint64_t)v + offset;
    if (v < EXTMEM_ADDR || at > UINT32_MAX)
        return nullptr;
    return ZN_ExtMem_At((uint32_t)at, 4);
}

// Record n's fields, converted where they are not yet; 0 when one is invalid.
int fixRecord(uint8_t *rec, uint32_t n)
{
    if (!tryFixup(rec + 4))
        return 0;
    uint32_t content = le32(rec + 4);
    switch (rec[0]) {
    case REC_BITMAP:
    case REC_COMPRESSED:
    case REC_TRANSPARENT: {
        uint8_t *f = fieldAt(content, DESC_DATA);
        return f != nullptr && tryFixup(f);
    }
    case REC_MACROS: {
        if (n != 0)
            return 1;
        uint32_t count = le32(rec + 8);
        for (uint32_t i = 0; i < count; i++) {
            uint8_t *f = fieldAt(content, (uint64_t)i * MACRO_ENTRY);
            if (f == nullptr || !tryFixup(f))
                return 0;
        }
        return 1;
    }
    case REC_FONT: {
        uint8_t *data = fieldAt(content, FONT_DATA);
        uint8_t *name = fieldAt(content, FONT_NAME);
        return data != nullptr && tryFixup(data) && name != nullptr && tryFixup(name);
    }
    default:
        return 1;
    }
}

// The font entries of every font record that converts; records the pass did
// not reach are converted here, as the bitmap getter would on first use.
void registerFonts(void)
{
    userFontCount = 0;
    ZN_SetUserFontSource(nullptr);
    if (ZN_ExtMem_Magic() != IMAGE_MAGIC || ZN_ExtMem_RecordCount() < 1)
        return;
    uint32_t count = ZN_ExtMem_RecordCount();
    for (uint32_t n = 0; n < count && userFontCount < USER_FONTS_MAX; n++) {
        uint8_t *rec = ZN_ExtMem_Record(n);
        if (rec == nullptr || rec[0] != REC_FONT || !fixRecord(rec, n))
            continue;
        uint32_t content = le32(rec + 4);
        const uint8_t *nameField = fieldAt(content, FONT_NAME);
        const uint8_t *dataField = fieldAt(content, FONT_DATA);
        if (nameField == nullptr || dataField == nullptr)
            continue;
        uint32_t nameRef = le32(nameField), dataRef = le32(dataField);
        const uint8_t *name = ZN_ExtMem_At(nameRef, 1);
        const uint8_t *data = ZN_ExtMem_At(dataRef, 1);
        // The name must end inside the buffer.
        if (name == nullptr || data == nullptr ||
            memchr(name, 0, ZN_ExtMem_BytesFrom(nameRef)) == nullptr)
            continue;
        char *copy = userFontNames[userFontCount];
        const uint8_t *nul = (const uint8_t *)memchr(name, 0, USER_FONT_NAME_MAX);
        size_t len = nul != nullptr ? (size_t)(nul - name) : (size_t)USER_FONT_NAME_MAX;
        memcpy(copy, name, len);
        copy[len] = 0;
        ZN_FontEntry &e = userFonts[userFontCount++];
        e.name = copy;
        e.font = nullptr;
        e.data = data;
        e.size = ZN_ExtMem_BytesFrom(dataRef);
    }
    if (userFontCount > 0)
        ZN_SetUserFontSource(userFontAt);
}

}   // namespace

uint32_t ZN_ExtMem_Rd16(uint64_t pos)
{
    if (pos + 2 > limit())
        return 0;
    return ExtMemBuffer[pos] | (ExtMemBuffer[pos + 1] << 8);
}

uint32_t ZN_ExtMem_Rd32(uint64_t pos)
{
    if (pos + 4 > limit())
        return 0;
    return le32(ExtMemBuffer + pos);
}

uint32_t ZN_ExtMem_Magic(void)
{
    return ZN_ExtMem_Rd16(0);
}

uint32_t ZN_ExtMem_RecordCount(void)
{
    return ZN_ExtMem_Rd16(2);
}

uint32_t ZN_ExtMem_ImageSize(void)
{
    return ZN_ExtMem_Rd32(4);
}

uint8_t *ZN_ExtMem_Record(uint32_t n)
{
    uint64_t at = IMAGE_HEADER + (uint64_t)n * IMAGE_ENTRY;
    if (n >= ZN_ExtMem_RecordCount() || at + IMAGE_ENTRY > limit())
        return nullptr;
    return ExtMemBuffer + at;
}

uint8_t *ZN_ExtMem_At(uint32_t v, uint64_t length)
{
    if (v < EXTMEM_ADDR)
        return nullptr;
    uint64_t pos = (uint64_t)v - EXTMEM_ADDR;
    if (pos + length > limit())
        return nullptr;
    return ExtMemBuffer + pos;
}

uint32_t ZN_ExtMem_BytesFrom(uint32_t v)
{
    if (v < EXTMEM_ADDR || (uint64_t)v - EXTMEM_ADDR > limit())
        return 0;
    return limit() - (v - EXTMEM_ADDR);
}

int tryFixup(uint8_t *field)
{
    if (field < ExtMemBuffer || field + 4 > ExtMemBuffer + limit())
        return 0;
    uint32_t v = le32(field);
    if (v >= EXTMEM_ADDR)
        return (uint64_t)v <= (uint64_t)EXTMEM_ADDR + limit();
    if (v >= limit())
        return 0;
    wr32(field, EXTMEM_ADDR + v);
    return 1;
}

void ZN_Fixup_ExtMem(void)
{
    uint32_t count = ZN_ExtMem_RecordCount();
    uint8_t *rec0 = ZN_ExtMem_Record(0);
    if (ZN_ExtMem_Magic() == IMAGE_MAGIC && ZN_ExtMem_ImageSize() <= limit() && count >= 1 &&
        rec0 != nullptr && rec0[0] <= REC_TYPE_MAX && le32(rec0 + 8) <= limit()) {
        for (uint32_t n = 0; n < count; n++) {
            uint8_t *rec = ZN_ExtMem_Record(n);
            if (rec == nullptr || rec[0] > REC_TYPE_MAX || le32(rec + 8) > limit())
                break;
            if (!fixRecord(rec, n))
                break;
        }
    }
    registerFonts();
}

void ZN_ExtMem_Forget(void)
{
    userFontCount = 0;
    ZN_SetUserFontSource(nullptr);
}
