/*
 * Puts one FAT volume on top of the board's SD block calls. Operations that start from a name or a
 * directory first go through ZN_Card_Ready, which mounts on demand; reads, writes, seeks and
 * closes work on a file opened that way. Failures pass through note, which keeps the latest code
 * until it is cleared.
 */
#include "content/card.h"

#include "board/board.h"

namespace {

FAT_VOLUME cardVolume;
// Set when a mount was tried for the card now in the slot, so that a card
// without a usable volume is not mounted again at every call.
uint8_t mountTried;
int cardError;

int readBlocks(void *, uint32_t block, uint32_t count, uint8_t *data)
{
    return board_sd_read_blocks(block, count, data) == 0 ? 0 : -1;
}

int writeBlock(void *, uint32_t block, const uint8_t *data)
{
    return board_sd_write_block(block, data) == 0 ? 0 : -1;
}

// Hands the code straight back so that callers can return it in one step. FAT_OK does not erase an
// earlier failure.
int note(int code)
{
    if (code != FAT_OK)
        cardError = code;
    return code;
}

int mount(void)
{
    // Cleared first, so that a failed card initialisation leaves no volume marked as mounted.
    cardVolume.mounted = 0;
    mountTried = 1;
    if (board_sd_init() != 0)
        return note(FAT_ERR_IO);
    FAT_BLOCKDEV dev = {readBlocks, writeBlock, nullptr, board_sd_block_count()};
    return note(FAT_Mount(&cardVolume, &dev));
}

}   // namespace

int ZN_Card_Ready(void)
{
    if (!board_sd_present()) {
        // Clearing both flags here is what gives the next card its own mount attempt.
        cardVolume.mounted = 0;
        mountTried = 0;
        return 0;
    }
    if (!cardVolume.mounted && !mountTried)
        mount();
    return cardVolume.mounted != 0;
}

int ZN_Card_Reinit(void)
{
    if (!board_sd_present()) {
        cardVolume.mounted = 0;
        mountTried = 0;
        return note(FAT_ERR_NOT_MOUNTED);
    }
    // Ignores mountTried, so a card whose first mount failed can be tried again without being
    // taken out.
    return mount();
}

int ZN_Card_Open(FAT_FILE *file, const char *name, int mode)
{
    if (!ZN_Card_Ready())
        return note(FAT_ERR_NOT_MOUNTED);
    return note(FAT_Open(&cardVolume, file, name, mode));
}

uint32_t ZN_Card_Length(const FAT_FILE *file)
{
    return FAT_Length(file);
}

int32_t ZN_Card_Read(FAT_FILE *file, void *data, uint32_t length)
{
    // The result is a byte count or negative, so the error code has to be fetched from the volume.
    int32_t n = FAT_Read(file, data, length);
    if (n < 0)
        note(FAT_LastError(&cardVolume));
    return n;
}

int32_t ZN_Card_Write(FAT_FILE *file, const void *data, uint32_t length)
{
    int32_t n = FAT_Write(file, data, length);
    if (n < 0)
        note(FAT_LastError(&cardVolume));
    return n;
}

int ZN_Card_Rewind(FAT_FILE *file)
{
    return note(FAT_Seek(file, 0));
}

int ZN_Card_Close(FAT_FILE *file)
{
    return note(FAT_Close(file));
}

int ZN_Card_Exists(const char *name)
{
    FAT_FILE f;
    // The open's failure is not noted: a missing file is an ordinary answer here and leaves the
    // last error alone.
    if (!ZN_Card_Ready() || FAT_Open(&cardVolume, &f, name, FAT_READ) != FAT_OK)
        return 0;
    FAT_Close(&f);
    return 1;
}

int ZN_Card_Remove(const char *name)
{
    if (!ZN_Card_Ready())
        return note(FAT_ERR_NOT_MOUNTED);
    return note(FAT_Remove(&cardVolume, name));
}

int ZN_Card_DirOpen(FAT_DIR *dir)
{
    if (!ZN_Card_Ready())
        return note(FAT_ERR_NOT_MOUNTED);
    return note(FAT_DirOpen(&cardVolume, dir));
}

int ZN_Card_DirNext(FAT_DIR *dir, FAT_DIRENT *entry)
{
    int r = FAT_DirNext(dir, entry);
    if (r < 0)
        note(FAT_LastError(&cardVolume));
    return r;
}

void ZN_Card_EntryName(const uint8_t raw[11], char *out)
{
    FAT_EntryName(raw, out);
}

int ZN_Card_ChDir(const char *name)
{
    if (!ZN_Card_Ready())
        return note(FAT_ERR_NOT_MOUNTED);
    return note(FAT_ChDir(&cardVolume, name));
}

int ZN_Card_LastError(void)
{
    return cardError;
}

void ZN_Card_ClearError(void)
{
    cardError = FAT_OK;
}
