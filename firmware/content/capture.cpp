// Screen capture: the kit's BMP serialiser writes the frame buffer byte by
// byte into a new file on the card.
#include "content/capture.h"

#include <cstdio>

#include "content/card.h"
#include "core/host_link.h"
#include "lib/gui/gui.h"

namespace {

struct CaptureOut {
    FAT_FILE *file;
    int failed;
};

void captureByte(uint8_t data, void *p)
{
    CaptureOut *c = static_cast<CaptureOut *>(p);
    // After the first failure the rest of the file is not tried: a full card
    // would otherwise answer every one of the 768,054 bytes with a line.
    if (c->failed)
        return;
    if (ZN_Card_Write(c->file, &data, 1) != 1) {
        c->failed = 1;
        txNotify(":error writing BMP file\r");
    }
}

void captureName(int n, char *name, size_t size)
{
    snprintf(name, size, "VOXA%04d.BMP", n);
}

}   // namespace

int ZN_ScreenCapture(void)
{
    if (ZN_Card_Reinit() != FAT_OK) {
        txNotify(":Unable to initialize SD Card\r");
        return 0;
    }
    char name[16];
    int n = 0;
    for (; n < CAPTURE_MAX_NUMBER; n++) {
        captureName(n, name, sizeof name);
        if (!ZN_Card_Exists(name))
            break;
    }
    captureName(n, name, sizeof name);

    FAT_FILE file;
    CaptureOut out = {&file, 0};
    int created = ZN_Card_Open(&file, name, FAT_WRITE) == FAT_OK;
    if (created) {
        GUI_BMP_Serialize(captureByte, &out);
        if (ZN_Card_Close(&file) != FAT_OK && !out.failed) {
            out.failed = 1;
            txNotify(":error writing BMP file\r");
        }
        // A picture cut short is no picture: the host must not find a
        // truncated file under the name it will look for next.
        if (out.failed)
            ZN_Card_Remove(name);
    }
    if (!created || out.failed || !ZN_Card_Exists(name)) {
        char buf[40];
        snprintf(buf, sizeof buf, ":file %s not created\r", name);
        txNotify(buf);
        return 0;
    }
    return 1;
}
