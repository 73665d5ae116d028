// The bitmap/macro image: the fix-up of its offsets with its three field
// states and stopping rules, hostile images at every limit, and loading from
// a card made by mkfs.fat and mcopy (directory order and case, splash.bmp,
// flash1.ini, the failure messages, sdload, *LOAD).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/content/bitmap.h"
#include "firmware/content/content.h"
#include "firmware/content/image.h"
#include "firmware/core/host_link.h"
#include "firmware/graphics/fonts.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_fat_support.h"
#include "tests/unit/test_image_builder.h"

namespace {

using namespace fattest;
using namespace imagetest;

constexpr uint32_t B = EXTMEM_ADDR, SIZE = EXTMEM_BYTES;

int cmd(const char *line)
{
    char buf[CMD_LINE_MAX + 1];
    snprintf(buf, sizeof buf, "%s", line);
    return parse_command(buf);
}

void place(const std::vector<uint8_t> &image)
{
    memset(ExtMemBuffer, 0, SIZE);
    memcpy(ExtMemBuffer, image.data(), image.size());
}

uint32_t field(size_t at)
{
    return get32(ExtMemBuffer + at);
}

// Every kind of record with every kind of field.
Image sample()
{
    Image im;
    im.macros({"t \"one\"", "t \"two\""})
        .pixels(1, 2, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF})
        .blank()
        .bitmap(2, 4, 1, {4, 0x1F, 0x00})
        .pixels(5, 1, 1, {0xF81F}, 0xF81F)
        .font("Logo", {'G', 'U', 'I', 'P', 8, 0, 10, 0, 7, 0, 0, 0, 0, 0, 0, 0});
    return im;
}

// The offsets of every pointer-like field of `sample()`, in the image.
std::vector<size_t> sampleFields(const std::vector<uint8_t> &im)
{
    std::vector<size_t> f;
    for (uint32_t n = 0; n < 6; n++)
        f.push_back(entryAt(n) + 4);
    uint32_t m = contentAt(im, 0);
    f.push_back(m);
    f.push_back(m + 8);
    for (uint32_t n : {1u, 3u, 4u})
        f.push_back(contentAt(im, n) + 8);
    f.push_back(contentAt(im, 5));
    f.push_back(contentAt(im, 5) + 4);
    return f;
}

class Image_ : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        boot();
    }
};

TEST_F(Image_, TryFixupTellsTheThreeStatesApart)
{
    struct Case {
        uint32_t v;
        int valid;
        uint32_t after;
    } cases[] = {
        {0, 1, B},
        {SIZE - 1, 1, B + SIZE - 1},
        {SIZE, 0, SIZE},
        {B - 1, 0, B - 1},
        {B, 1, B},
        {B + SIZE, 1, B + SIZE},
        {B + SIZE + 1, 0, B + SIZE + 1},
        {0xFFFFFFFF, 0, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> f(4);
        put32(f, 0, c.v);
        memcpy(ExtMemBuffer + 100, f.data(), 4);
        EXPECT_EQ(tryFixup(ExtMemBuffer + 100), c.valid) << std::hex << c.v;
        EXPECT_EQ(field(100), c.after) << std::hex << c.v;
    }
    // A field that would not lie inside the buffer is never touched.
    EXPECT_EQ(tryFixup(ExtMemBuffer + SIZE - 3), 0);
    EXPECT_EQ(tryFixup(nullptr), 0);
}

TEST_F(Image_, FixupConvertsEveryFieldOnceAndASecondPassChangesNothing)
{
    std::vector<uint8_t> im = sample().build();
    place(im);
    ZN_Fixup_ExtMem();
    for (size_t at : sampleFields(im))
        EXPECT_EQ(field(at), B + get32(&im[at])) << "field at " << at;
    std::vector<uint8_t> once(ExtMemBuffer, ExtMemBuffer + im.size());
    ZN_Fixup_ExtMem();
    EXPECT_EQ(std::vector<uint8_t>(ExtMemBuffer, ExtMemBuffer + im.size()), once);
    // Nothing but the fields changed.
    for (size_t at : sampleFields(im))
        memcpy(&once[at], &im[at], 4);
    EXPECT_EQ(once, im);
    EXPECT_NE(ZN_GetExtBitmap(1), nullptr);
    EXPECT_NE(ZN_GetMacro(2), nullptr);
    EXPECT_EQ(ZN_GetMacro(3), nullptr);
    ASSERT_NE(ZN_FindFont("Logo"), nullptr);
    EXPECT_EQ(ZN_FindFont("Logo"), ZN_UserFont(0));
}

// Where the pass stops: records before the bad one are converted, the bad
// one and those after it are not; the getter still converts a later good
// bitmap on first use.
TEST_F(Image_, FixupStopsWhereTheImageGoesBad)
{
    const std::vector<uint8_t> good = sample().build();
    struct Case {
        const char *what;
        size_t at;   // field to overwrite
        int width;   // 1, 2 or 4 bytes
        uint32_t value;
        int converted;   // records whose offset the pass converts (of 0-4)
        bool font;   // the font of record 5 is found
    } cases[] = {
        {"bad magic", 0, 2, 0xFEEA, 0, false},
        {"record count 0", 2, 2, 0, 0, false},
        {"image larger than the buffer", 4, 4, SIZE + 1, 0, true},
        {"record 0 of type 6", entryAt(0), 1, 6, 0, true},
        {"record 0 larger than the buffer", entryAt(0) + 8, 4, SIZE + 1, 0, true},
        {"macro text past the buffer", contentAt(good, 0) + 8, 4, SIZE, 1, true},
        {"record 2 past the buffer", entryAt(2) + 4, 4, SIZE, 2, true},
        {"record 3 of type 7", entryAt(3), 1, 7, 3, true},
        {"record 3 larger than the buffer", entryAt(3) + 8, 4, SIZE + 1, 3, true},
        {"bitmap 3 pixels past the buffer", contentAt(good, 3) + 8, 4, 0xFFFFFF00, 4, true},
        {"font data past the buffer", contentAt(good, 5) + 4, 4, SIZE + 5, 6, false},
        {"record 1 already converted", entryAt(1) + 4, 4, B + contentAt(good, 1), 6, true},
        {"record 1 at the buffer's end", entryAt(1) + 4, 4, B + SIZE, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> im = good;
        if (c.width == 1)
            im[c.at] = (uint8_t)c.value;
        else if (c.width == 2)
            put16(im, c.at, c.value);
        else
            put32(im, c.at, c.value);
        place(im);
        ZN_Fixup_ExtMem();
        // Font records are converted when the image's fonts are looked for,
        // wherever the pass stopped.
        EXPECT_EQ(ZN_FindFont("Logo") != nullptr, c.font);
        for (uint32_t n = 0; n < 5; n++) {
            uint32_t stored = get32(&im[entryAt(n) + 4]);
            bool wasConverted = stored >= B;
            uint32_t want = (int)n < c.converted && !wasConverted ? B + stored : stored;
            EXPECT_EQ(field(entryAt(n) + 4), want) << "record " << n;
        }
    }
    // A bad record 2 leaves bitmap 4 to the getter.
    std::vector<uint8_t> im = good;
    put32(im, entryAt(2) + 4, SIZE);
    place(im);
    ZN_Fixup_ExtMem();
    EXPECT_EQ(field(entryAt(4) + 4), contentAt(good, 4));
    EXPECT_NE(ZN_GetExtBitmap(4), nullptr);
    EXPECT_EQ(field(entryAt(4) + 4), B + contentAt(good, 4));
    EXPECT_EQ(ZN_GetExtBitmap(2), nullptr);   // a blank is no bitmap
}

TEST_F(Image_, NothingIsFoundInAnImageWithoutRecordsOrMagic)
{
    for (uint32_t magic : {0xFEEBu, 0x1234u}) {
        Image im = sample();
        im.magic = (uint16_t)magic;
        std::vector<uint8_t> d = im.build();
        if (magic == 0xFEEB)
            put16(d, 2, 0);
        place(d);
        ZN_Fixup_ExtMem();
        EXPECT_EQ(std::vector<uint8_t>(ExtMemBuffer, ExtMemBuffer + d.size()), d);
        for (int n = -1; n < 8; n++)
            EXPECT_EQ(ZN_GetExtBitmap(n), nullptr) << n;
        EXPECT_EQ(ZN_GetMacro(1), nullptr);
        EXPECT_EQ(ZN_FindFont("Logo"), nullptr);
        EXPECT_EQ(cmd("xi 1 0 0"), CMD_FAIL);
    }
}

// Hostile images: every descriptor and record field at its limits, and
// random damage to a good image, then every reader of the image. The
// buffer's neighbours are guarded by the address sanitizer in its build.
TEST_F(Image_, HostileImagesNeverReachOutsideTheBuffer)
{
    // Commands that answer only with a reply code: outside a script run the
    // module cannot send text. The listings are exercised from a card below.
    const char *commands[] = {
        "xi 1 0 0",
        "xi 3 -5 470",
        "xi 4 790 -3",
        "xit 1 0 0 FFFF",
        "xit 3 700 400 0",
        "xic 1 0 0 0 0 799 479",
        "xic 4 10 10 0 0 5 5",
        "f Logo",
        "t \"AB\" 0 0",
        "zs 1",
        "zs 4",
    };
    auto exercise = [&]() {
        for (const char *c : commands)
            cmd(c);
        for (int n = 0; n < 8; n++) {
            ZN_Bitmap b = ZN_GetExtBitmap(n);
            ZN_DrawBitmapCutOff(b, 0, 0, -10, -10, 1000, 1000);
            ZN_DrawBitmapTrClipAbs(b, 0, 0, 0, 0, 799, 479, 0);
            ZN_BitmapWidth(b);
        }
        cmd("f 16");
    };

    const std::vector<uint8_t> good = sample().build();
    const uint32_t limits[] = {0,     1, 0xFFFF,        0x10000,      SIZE - 20, SIZE - 1,  SIZE,
                               B - 1, B, B + SIZE - 20, B + SIZE - 1, B + SIZE,  0xFFFFFFFF};
    // Each 16- and 32-bit position of the header, table and contents.
    for (size_t at = 0; at + 4 <= good.size(); at += 2)
        for (uint32_t v : limits) {
            std::vector<uint8_t> im = good;
            put32(im, at, v);
            place(im);
            ZN_Fixup_ExtMem();
            exercise();
        }
    // A descriptor at the very end of the buffer, with huge sizes.
    for (uint32_t descAt : {SIZE - 20, SIZE - 21, SIZE - 12}) {
        std::vector<uint8_t> im = good;
        place(im);
        put32(im, entryAt(1) + 4, descAt);
        memcpy(ExtMemBuffer, im.data(), im.size());
        uint8_t *d = ExtMemBuffer + descAt;
        memset(d, 0xFF, SIZE - descAt);
        if (descAt + 12 <= SIZE)
            memcpy(d + 8, "\xF0\xFF\xAF\x00", 4);   // pixels 16 bytes before the end
        ZN_Fixup_ExtMem();
        exercise();
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> im = good;
        for (int k = 0; k < 4; k++)
            im[rng() % im.size()] = (uint8_t)rng();
        place(im);
        ZN_Fixup_ExtMem();
        exercise();
    }
    // And the module still reads a good image afterwards.
    place(good);
    ZN_Fixup_ExtMem();
    GUI_SetClipRect(nullptr);
    ASSERT_EQ(cmd("xi 1 10 20"), CMD_OK);
    const uint16_t *fb = board_lcd_framebuffer();
    EXPECT_EQ(fb[20 * LCD_XSIZE + 10], 0xF800);
    EXPECT_EQ(fb[21 * LCD_XSIZE + 11], 0xFFFF);
    EXPECT_NE(ZN_FindFont("Logo"), nullptr);
}

// ---------------------------------------------------------------------------
// From the card.

using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// A FAT16 card made by mkfs.fat, the files copied on by mcopy in the order
// given (so that is their directory order); a name "DIR/NAME" goes into a
// folder, made first.
std::vector<uint8_t> makeCard(const Files &files, uint32_t mib = 16)
{
    TempDir dir;
    fs::path img = dir.path / "card.img";
    mkfs_image(img, 16, false, mib);
    for (const auto &[name, data] : files) {
        size_t slash = name.find('/');
        if (slash != std::string::npos)
            run("mmd -D s -i " + mtarget(img, 0) + " ::" + name.substr(0, slash) + " 2>/dev/null");
        fs::path f = dir.path / "file";
        save(f, data);
        RunResult r = run("mcopy -i " + mtarget(img, 0) + " " + quote(f) + " ::" + name);
        EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    }
    return load(img);
}

// One image told apart from another by its number of bitmaps.
std::vector<uint8_t> imageWith(int bitmaps)
{
    Image im;
    im.blank();
    for (int i = 0; i < bitmaps; i++)
        im.pixels(1, 1, 1, {(uint16_t)(0x1000 + i)});
    return im.build();
}

// A 3 x 2 bottom-up 24-bit file: blue, green, red over white, black, grey.
std::vector<uint8_t> splashBmp()
{
    std::vector<uint8_t> bmp(54 + 2 * 12, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    put32(bmp, 2, (uint32_t)bmp.size());
    put32(bmp, 10, 54);
    put32(bmp, 14, 40);
    put32(bmp, 18, 3);
    put32(bmp, 22, 2);
    put16(bmp, 26, 1);
    put16(bmp, 28, 24);
    const uint8_t rows[2][9] = {{255, 255, 255, 0, 0, 0, 128, 128, 128},
                                {255, 0, 0, 0, 255, 0, 0, 0, 255}};
    memcpy(&bmp[54], rows[0], 9);
    memcpy(&bmp[66], rows[1], 9);
    return bmp;
}

// What splashBmp() shows at the top left of the screen.
void expectSplash()
{
    const uint16_t *fb = board_lcd_framebuffer();
    const uint16_t want[2][3] = {{0x001F, 0x07E0, 0xF800}, {0xFFFF, 0x0000, 0x8410}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(fb[y * LCD_XSIZE + x], want[y][x]) << x << "," << y;
}

class Card : public FreshModule {
protected:
    // The data flash is kept by the bench like the EEPROM: erased for each test.
    void SetUp() override
    {
        FreshModule::SetUp();
        eraseFlash();
    }
    void TearDown() override
    {
        eraseFlash();
        FreshModule::TearDown();
    }
    static void eraseFlash()
    {
        sim::machine().flash.load(
            std::vector<uint8_t>(sim::machine().flash.contents().size(), 0xFF));
    }
    void insert(const Files &files)
    {
        ASSERT_EQ(missing_tool({"mkfs.fat", "mcopy", "mmd"}), "");
        ASSERT_EQ(sim::machine().card.insert_image(makeCard(files)), "");
    }
    // Boots and runs `script` after the first prompt; the whole output.
    static std::string boot(const std::string &script)
    {
        SimRun r = run_script("expect \">\\r\" 20000\n" + script);
        EXPECT_EQ(r.status, 0) << r.error << r.out[0];
        return r.out[0];
    }
};

const char *const NO_FLASH = "!Data Flash header is not valid!  Magic was 0xFFFF, not 0xFEEB\r"
                             "!No SD Card and failed to load from Data Flash(1)\r\n"
                             "!Error loading bitmaps from SD card or Data Flash.\r";

TEST_F(Card, TheFirstVoxaBinInDirectoryOrderLoadsWhateverItsCase)
{
    struct Case {
        const char *what;
        Files files;
        int bitmaps;   // of the image that loads; -1 none
    } cases[] = {
        {"two images", {{"voxa2.bin", imageWith(2)}, {"VOXA1.BIN", imageWith(1)}}, 2},
        {"upper case first", {{"VOXA1.BIN", imageWith(1)}, {"voxa2.bin", imageWith(2)}}, 1},
        {"plain VOXA.BIN",
         {{"VOXB1.BIN", imageWith(3)}, {"VOXA1.BMP", imageWith(4)}, {"Voxa.Bin", imageWith(5)}},
         5},
        {"in a folder only", {{"IMG/VOXA1.BIN", imageWith(1)}}, -1},
        {"empty card", {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshBench();
        insert(c.files);
        std::string out = boot("send \"ls\\r\"\nwait 300\n");
        if (c.bitmaps < 0) {
            EXPECT_NE(out.find(NO_FLASH), std::string::npos) << out;
            EXPECT_NE(out.find("external memory invalid (found FFFF, expected FEEB).\r"),
                      std::string::npos)
                << out;
        } else {
            EXPECT_NE(out.find(":loading 0KB bitmap/macro file from SD card\r"), std::string::npos)
                << out;
            EXPECT_NE(out.find("# of Bitmaps: " + std::to_string(c.bitmaps) + "\r"),
                      std::string::npos)
                << out;
        }
    }
}

TEST_F(Card, FailuresSayWhatWentWrong)
{
    std::vector<uint8_t> badMagic = imageWith(1);
    put16(badMagic, 0, 0x1234);
    struct Case {
        const char *what;
        Files files;
        std::string says;
    } cases[] = {
        {"wrong magic",
         {{"VOXA1.BIN", badMagic}},
         ":loading 0KB bitmap/macro file from SD card\r"
         "!Data Flash header is not valid!  Magic was 0x1234, not 0xFEEB\r"
         "!SD card error 0\r"
         "!Error loading bitmaps from SD card or Data Flash.\r"},
        {"no image, no flash", {{"README.TXT", {'h', 'i'}}}, NO_FLASH},
        {"image too long for the flash",
         {{"FLASH1.INI", {}}, {"VOXA1.BIN", std::vector<uint8_t>(0x400001, 0xEB)}},
         "!Failed to copy *.BIN file (4194305 bytes) from SD Card to Data Flash (max 4194304 "
         "bytes)\r!Error loading bitmaps from SD card or Data Flash.\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshBench();
        insert(c.files);
        std::string out = boot("");
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

TEST_F(Card, SplashBmpIsShownOnAScreenThatIsNotCleared)
{
    const std::vector<uint8_t> bmp = splashBmp();
    insert({{"SPLASH.BMP", bmp}, {"VOXA1.BIN", imageWith(1)}});
    boot("");
    expectSplash();
    const uint16_t *fb = board_lcd_framebuffer();
    // The screen was not cleared under the splash: the version text is
    // drawn over it (the splash setting is off), on black, not white.
    EXPECT_EQ(fb[LCD_XSIZE * LCD_YSIZE - 1], 0x0000);
    freshBench();
    eraseFlash();
    insert({{"VOXA1.BIN", imageWith(1)}});
    boot("");
    EXPECT_EQ(board_lcd_framebuffer()[LCD_XSIZE * LCD_YSIZE - 1], 0xFFFF);
}

// The splash comes from the card even when the image does not.
TEST_F(Card, SplashFromTheCardImageFromTheDataFlash)
{
    std::vector<uint8_t> flash = sim::machine().flash.contents();
    std::vector<uint8_t> im = imageWith(2);
    std::copy(im.begin(), im.end(), flash.begin());
    sim::machine().flash.load(flash);
    insert({{"SPLASH.BMP", splashBmp()}});
    std::string out = boot("send \"lsbmp\\r\"\nexpect \">\\r\"\n");
    expectSplash();
    EXPECT_NE(out.find(":loading 0KB bitmap/macro file from data flash\r>\r0KB of 11264Kb "
                       "Bitmap/Macro storage used\r# of Bitmaps: 2\r"),
              std::string::npos)
        << out;
}

// With the splash setting on bitmap 1, the data-flash loader draws it as
// soon as its bytes are in. The start-up screen then sees a splash already
// shown: it keeps the picture and draws the version text over it, where it
// would otherwise have drawn the bitmap on a cleared screen and no text.
TEST_F(Card, DataFlashDrawsSplashBitmapOneEarly)
{
    std::vector<uint16_t> px;
    for (int i = 0; i < 200 * 8; i++)
        px.push_back((uint16_t)(0x0841 * (i % 30) + 1));
    Image im;
    im.blank().pixels(1, 200, 8, px).blank();
    std::vector<uint8_t> flash = sim::machine().flash.contents(), d = im.build();
    std::copy(d.begin(), d.end(), flash.begin());
    sim::machine().flash.load(flash);
    std::string out =
        boot("send \"*SPL 1\\r\"\nexpect \">\\r\" 3000\nreset\nexpect \">\\r\" 5000\n");
    std::string loading =
        ":loading " + std::to_string(d.size() / 1024) + "KB bitmap/macro file from data flash\r";
    EXPECT_NE(out.find(loading), std::string::npos) << out;
    const uint16_t *fb = board_lcd_framebuffer();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(fb[y * LCD_XSIZE + x], px[y * 200 + x]) << x << "," << y;
    int text = 0;
    for (int y = 10; y < 40; y++)
        for (int x = 0; x < 200; x++)
            text += fb[y * LCD_XSIZE + x] == 0x0000;
    EXPECT_GT(text, 0) << "no version text over the early splash";
}

TEST_F(Card, Flash1IniCopiesTheImageIntoTheDataFlashWhichThenLoadsWithoutTheCard)
{
    std::vector<uint8_t> im = imageWith(3);
    insert({{"flash1.ini", {}}, {"VOXA1.BIN", im}});
    std::string out = boot("send \"lsbmp\\r\"\nexpect \">\\r\"\n");
    EXPECT_NE(out.find(":Copy SD Card to Data Flash:  DONE!\r"), std::string::npos) << out;
    EXPECT_NE(out.find("# of Bitmaps: 3\r"), std::string::npos) << out;
    EXPECT_EQ(out.find("!Error"), std::string::npos) << out;

    out = boot("card remove\nreset\nexpect \">\\r\" 20000\nsend \"lsbmp\\r\"\nexpect \">\\r\"\n");
    EXPECT_NE(out.find(":loading 0KB bitmap/macro file from data flash\r"), std::string::npos)
        << out;
    size_t second = out.find(":loading 0KB bitmap/macro file from data flash\r");
    EXPECT_NE(out.find("# of Bitmaps: 3\r", second), std::string::npos) << out;
}

TEST_F(Card, SdloadEntersTheFolderAndStaysThere)
{
    insert({{"VOXA1.BIN", imageWith(1)}, {"IMG/VOXA9.BIN", imageWith(4)}});
    std::string out = boot("send \"sdload IMG\\r\"\nexpect \">\\r\"\n"
                           "send \"*LOAD\\r\"\nexpect \">\\r\"\n"
                           "send \"lsbmp\\r\"\nexpect \">\\r\"\n"
                           "send \"sdload NOPE\\r\"\nexpect \"!\\r\"\n"
                           "send \"sdload\\r\"\nexpect \"!\\r\"\n"
                           "send \"*LOAD\\r\"\nexpect \">\\r\"\n"
                           "send \"lsbmp\\r\"\nexpect \">\\r\"\n");
    // sdload enters IMG and loads from it; *LOAD then searches IMG too.
    size_t at = out.find(":loading 0KB bitmap/macro file from SD card...\r>\r"
                         ":loading 0KB bitmap/macro file from SD card\r>\r");
    ASSERT_NE(at, std::string::npos) << out;
    size_t four = out.find("# of Bitmaps: 4\r", at);
    EXPECT_NE(four, std::string::npos) << out;
    // A failed sdload has initialised the card again: back at the root.
    size_t root = out.find("!\r!\r:loading 0KB bitmap/macro file from SD card\r>\r", four);
    ASSERT_NE(root, std::string::npos) << out;
    EXPECT_NE(out.find("# of Bitmaps: 1\r", root), std::string::npos) << out;
}

// The same kind of damage read from a card, with the commands that list
// what the image holds: each damaged image in a folder of its own, loaded
// with sdload; the module answers every line and stays inside its buffers.
TEST_F(Card, HostileImagesListWithoutHarm)
{
    ASSERT_EQ(missing_tool({"mkfs.fat", "mcopy"}), "");
    const std::vector<uint8_t> good = sample().build();
    std::vector<std::vector<uint8_t>> variants;
    // The header's magic and record count stay: a count of thousands would
    // only make the listing long (the count's limits are read above).
    for (size_t at = 4; at + 4 <= 84; at += 4)
        for (uint32_t v : {0u, 0xFFFFu, SIZE, B + SIZE, 0xFFFFFFFFu}) {
            std::vector<uint8_t> im = good;
            put32(im, at, v);
            variants.push_back(im);
        }
    std::mt19937 rng(11);
    for (int k = 0; k < 40; k++) {
        std::vector<uint8_t> im = good;
        for (int j = 0; j < 3; j++)
            im[4 + rng() % (im.size() - 4)] = (uint8_t)rng();
        variants.push_back(im);
    }
    TempDir dir;
    fs::path img = dir.path / "card.img";
    mkfs_image(img, 32, false, 40);
    std::string script = "expect \">\\r\" 20000\n";
    for (size_t i = 0; i < variants.size(); i++) {
        char name[24];
        snprintf(name, sizeof name, "D%03u", (unsigned)i);
        fs::create_directories(dir.path / "tree" / name);
        save(dir.path / "tree" / name / "VOXA1.BIN", variants[i]);
        script += std::string("send \"sdload ") + name +
                  "\\r\"\n"
                  "send \"lsbmp\\r\"\nsend \"lsbmp 4\\r\"\nsend \"f?\\r\"\n"
                  "send \"xio 1 0 0 0 70 5\\r\"\nsend \"xio 3 0 0 1 900 0\\r\"\n"
                  "send \"vers\\r\"\nexpect \"VGG8048_PVLED\" 60000\n";
    }
    save(dir.path / "tree" / "GOOD" / "VOXA1.BIN", good);
    script += "send \"sdload GOOD\\r\"\nsend \"lsbmp\\r\"\nexpect \"User Font\\r>\\r\"\n";
    RunResult r =
        run("cd " + quote(dir.path / "tree") + " && mcopy -s -i " + mtarget(img, 0) + " * ::");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(sim::machine().card.insert_image(load(img)), "");
    SimRun run = run_script(script);
    ASSERT_EQ(run.status, 0) << run.error
                             << run.out[0].substr(
                                    run.out[0].size() > 2000 ? run.out[0].size() - 2000 : 0);
    std::string listing = "# of Bitmaps: 5\r  1: " + std::to_string(get32(&good[entryAt(1) + 8])) +
                          " bytes Uncompressed Bitmap: 2x2\r";
    EXPECT_NE(run.out[0].find(listing), std::string::npos);
}

}   // namespace
