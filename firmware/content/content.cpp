#include "content/content.h"

#include <cstdlib>

#include "core/host_link.h"

enum { MACRO_ENTRY = 8, MACRO_NUMBER_MAX = 255 };

const uint8_t *ZN_GetMacro(int number)
{
    if (number < 1 || number > MACRO_NUMBER_MAX || ZN_ExtMem_Magic() != IMAGE_MAGIC)
        return nullptr;
    uint8_t *rec = ZN_ExtMem_Record(0);
    if (rec == nullptr || rec[0] != REC_MACROS)
        return nullptr;
    uint32_t count = rec[8] | (rec[9] << 8) | (rec[10] << 16) | ((uint32_t)rec[11] << 24);
    if ((uint32_t)number > count || !tryFixup(rec + 4))
        return nullptr;
    uint32_t table = rec[4] | (rec[5] << 8) | (rec[6] << 16) | ((uint32_t)rec[7] << 24);
    uint64_t entry = (uint64_t)table + (uint64_t)(number - 1) * MACRO_ENTRY;
    uint8_t *e = entry <= UINT32_MAX ? ZN_ExtMem_At((uint32_t)entry, MACRO_ENTRY) : nullptr;
    if (e == nullptr || !tryFixup(e))
        return nullptr;
    return e;
}

// Stubs until the macro engine is built: nothing is ever pending or run.
void ZN_Macro_Init(void) {}
int ZN_Macro_Pending(void) { return 0; }
void ZN_Macro_Run(int, const char *) {}

// Stub until the macro engine is built: a number stands for itself, a name
// is not looked up in the image's meta table.
int convertStringtoIndexMacro(const char *text, int *number)
{
    if (text[0] >= '0' && text[0] <= '9') {
        *number = atoi(text);
        return 1;
    }
    txNotify(":Macro external memory record not found\r");
    *number = -3;
    return 0;
}
