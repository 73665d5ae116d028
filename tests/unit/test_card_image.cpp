// The card image library: volumes it formats and fills pass fsck.fat and
// read back with mtools; names that are not 8.3 are refused by name; the way
// back into the folder writes what changed and removes only what it may.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/unit/test_fat_support.h"
#include "tools/cardimage/card_image.h"

using namespace fattest;

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;   // relative path -> content

// Puts files (and, for paths ending in "/", folders) into a folder.
void fill(const fs::path &dir, const Files &files)
{
    // Handles paths in map order, and nothing depends on that order: missing parent folders are
    // made on the way, so "sub/deeper/b.bin" needs no entry for "sub/" or "sub/deeper/". The check
    // of the last character needs a path that is not empty.
    for (const auto &[rel, data] : files) {
        if (rel.back() == '/') {
            fs::create_directories(dir / rel);
            continue;
        }
        fs::create_directories((dir / rel).parent_path());
        save(dir / rel, data);
    }
}

// Every file under a folder, by relative path; folders end in "/".
Files tree(const fs::path &dir, bool upperCase)
{
    Files out;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).generic_string();
        // For comparing a source folder with what comes off a card, where the short names are
        // upper case: "sub/a.txt" becomes "SUB/A.TXT". The cast to unsigned char is needed because
        // toupper is undefined for negative char values.
        if (upperCase) {
            for (char &c : rel) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        // A folder gets an entry with empty content, so one that holds nothing still counts when
        // two trees are compared. The slash keeps it distinct from an empty file of the same name.
        if (e.is_directory()) {
            out[rel + "/"] = {};
        } else {
            out[rel] = load(e.path());
        }
    }
    return out;
}

// Covers the awkward shapes: an empty file, an empty folder, two levels of nesting, lower and
// upper case names, and lengths that do not end on a 512-byte sector. 300 * 1024 + 17 is 307217
// bytes, 600 full sectors and 17 bytes more.
Files sample()
{
    return {
        {"config.ini", {'b', 'e', 'e', 'p', 'V', 'o', 'l', ' ', '8', '0', '\n'}},
        {"VOXA1.BIN", pattern(300 * 1024 + 17, 1)},
        {"splash.bmp", pattern(5000, 2)},
        {"EMPTY.DAT", {}},
        {"sub/a.txt", pattern(10, 3)},
        {"sub/deeper/b.bin", pattern(70000, 4)},
        {"EMPTYDIR/", {}},
    };
}

// Saves the image as card.img in the scratch folder and returns the mtools target for it. The
// offset is read from the image itself, so partitioned and bare volumes both work. A second call
// with the same folder uses the same file name.
std::string mtools_image(const fs::path &tmp, const std::vector<uint8_t> &image)
{
    fs::path img = tmp / "card.img";
    save(img, image);
    return mtarget(img, cardimage::volume_info(image).offset);
}

struct BuildCase {
    const char *name;
    cardimage::BuildOptions options;
    int type;   // the FAT type the image must have
};

// Checks each image from three sides: fsck.fat for the structure, mtools for the files copied out,
// and the library's own listing and reading.
TEST(CardImage, BuiltImagesPassFsckAndMtoolsSeeTheFolder)
{
    FAT_REQUIRE_TOOLS("fsck.fat", "mcopy", "mdir");
    cardimage::BuildOptions bare;
    bare.partitioned = false;
    cardimage::BuildOptions fat16;
    fat16.fatType = 16;
    cardimage::BuildOptions small12;
    small12.fatType = 12;
    small12.bytes = 4 * cardimage::MiB;
    cardimage::BuildOptions small16;
    small16.bytes = 32 * cardimage::MiB;   // too few clusters for FAT32
    for (const BuildCase &c : {BuildCase{"partitioned", {}, 32}, BuildCase{"bare", bare, 32},
                               BuildCase{"FAT16", fat16, 16}, BuildCase{"FAT12", small12, 12},
                               BuildCase{"32 MiB", small16, 16}}) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::path src = tmp.path / "card";
        fill(src, sample());
        cardimage::Built built = cardimage::build_from_folder(src, c.options);
        cardimage::VolumeInfo info = cardimage::volume_info(built.image);
        EXPECT_EQ(info.fatType, c.type);
        // With a partition table the volume starts 1 MiB into the image; a bare volume starts at
        // byte 0.
        EXPECT_EQ(info.offset, c.options.partitioned ? cardimage::MiB : 0);
        // A size given in the options must be met exactly, as with 4 MiB for FAT12. Zero leaves
        // the size to the builder, with minBytes as the lower bound.
        if (c.options.bytes) {
            EXPECT_EQ(built.image.size(), c.options.bytes);
        } else {
            EXPECT_GE(built.image.size(), c.options.minBytes);
        }

        RunResult r = fsck(built.image, info.offset, tmp.path);
        EXPECT_TRUE(fsck_clean(r)) << r.output;
        std::string t = mtools_image(tmp.path, built.image);
        r = run("mdir -i " + t + " ::/");
        EXPECT_EQ(r.status, 0) << r.output;
        fs::path out = tmp.path / "out";
        fs::create_directories(out);
        // The single quotes keep the shell from expanding the star, so mcopy matches it inside the
        // image. -s takes the subfolders along and -n overwrites without asking, which would stall
        // an unattended run.
        r = run("mcopy -s -n -i " + t + " '::/*' " + quote(out) + "/");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(tree(out, false), tree(src, true));

        // The library's own view agrees.
        std::map<std::string, uint32_t> listed;
        // The listing gives folder paths without a slash, so one is added to match the keys of
        // tree(). Folders must report size 0, since tree() gives them empty content.
        for (const cardimage::Entry &e : cardimage::list(built.image)) {
            listed[e.path + (e.directory ? "/" : "")] = e.size;
        }
        std::map<std::string, uint32_t> expect;
        for (const auto &[path, data] : tree(src, true)) {
            expect[path] = static_cast<uint32_t>(data.size());
        }
        EXPECT_EQ(listed, expect);
        // The lookup must ignore case: the path is asked for in lower case, while the card holds
        // SUB/DEEPER/B.BIN.
        EXPECT_EQ(cardimage::read_file(built.image, "sub/deeper/b.bin"), pattern(70000, 4));
    }
}

TEST(CardImage, ImageGrowsWithItsContent)
{
    TempDir tmp;
    fs::path src = tmp.path / "card";
    Files big = {{"BIG.BIN", pattern(40 * cardimage::MiB, 5)}};
    fill(src, big);
    cardimage::Built built = cardimage::build_from_folder(src);
    // Twice the content and 32 MiB more: the firmware has room to write.
    EXPECT_GE(built.image.size(), 2 * big["BIG.BIN"].size() + 32 * cardimage::MiB);
    // The image size alone does not prove free space, because the FATs and other structures take a
    // share. Clusters times cluster size is the data area; less the 40 MiB file, at least 32 MiB
    // must be left.
    cardimage::VolumeInfo info = cardimage::volume_info(built.image);
    uint64_t room = uint64_t{info.clusters} * info.clusterBytes;
    EXPECT_GE(room - big["BIG.BIN"].size(), 32 * cardimage::MiB);
    EXPECT_EQ(cardimage::read_file(built.image, "big.bin"), big["BIG.BIN"]);
}

// Each bad name sits beside a good one and breaks 8.3 in its own way: TOOLONGNAME has 11
// characters before the dot, "html" is a four-letter extension, and two.dots.txt has a second dot.
TEST(CardImage, NamesThatAreNot83AreRefusedByName)
{
    for (const char *bad : {"long name.txt", "TOOLONGNAME.TXT", "page.html", ".hidden", "a+b.txt",
                            "sub/two.dots.txt"}) {
        TempDir tmp;
        fs::path src = tmp.path / "card";
        fill(src, {{"GOOD.TXT", {1}}, {bad, {2}}});
        // The error must contain the file's own name, here without its folder: "two.dots.txt" for
        // "sub/two.dots.txt".
        std::string leaf = fs::path(bad).filename().string();
        try {
            cardimage::build_from_folder(src);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const cardimage::Error &e) {
            EXPECT_NE(std::string(e.what()).find(leaf), std::string::npos) << e.what();
        }
    }
    // A link to a folder above makes an endless tree.
    {
        TempDir tmp;
        fs::path src = tmp.path / "card";
        fill(src, {{"SUB/A.TXT", {1}}});
        // Following the link gives SUB/LOOP/SUB/LOOP and so on, so the build has to stop with an
        // error instead of descending for ever.
        fs::create_directory_symlink(src, src / "SUB" / "LOOP");
        EXPECT_THROW(cardimage::build_from_folder(src), cardimage::Error);
    }
    // Two names that are one on a card.
    TempDir tmp;
    fs::path src = tmp.path / "card";
    // Needs a host file system that tells upper from lower case; elsewhere the two names are one
    // file and there is no clash to refuse.
    fill(src, {{"same.txt", {1}}, {"SAME.TXT", {2}}});
    try {
        cardimage::build_from_folder(src);
        ADD_FAILURE() << "same.txt and SAME.TXT were both accepted";
    } catch (const cardimage::Error &e) {
        std::string m = e.what();
        EXPECT_NE(m.find("same.txt"), std::string::npos) << m;
        EXPECT_NE(m.find("SAME.TXT"), std::string::npos) << m;
    }
}

TEST(CardImage, FormatterRefusesWhatCannotBe)
{
    // One options object serves all the cases, so each sets its own type first. FAT32 needs at
    // least 65525 clusters, and 16 MiB holds only 32768 even at one 512-byte sector each.
    cardimage::BuildOptions o;
    o.fatType = 32;
    EXPECT_THROW(cardimage::format(16 * cardimage::MiB, o), cardimage::Error);
    o.fatType = 12;   // more than 4084 clusters even of 64 KiB
    EXPECT_THROW(cardimage::format(1024 * cardimage::MiB, o), cardimage::Error);
    o.fatType = 15;
    EXPECT_THROW(cardimage::format(64 * cardimage::MiB, o), cardimage::Error);
    o.fatType = 0;
    EXPECT_THROW(cardimage::format(512 * 1024, o), cardimage::Error);
}

// What the module does to a card, done through lib/fat on the image.
struct CardEdit {
    // A reference: edits land in the caller's vector, which must outlive this object. The volume
    // is mounted for the object's lifetime, so the tests close the scope before they hand the
    // image to write_back.
    std::vector<uint8_t> &image;
    cardimage::MemoryDevice mem;
    FAT_VOLUME vol;
    explicit CardEdit(std::vector<uint8_t> &img) : image(img), mem(img)
    {
        FAT_BLOCKDEV dev = mem.dev();
        EXPECT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    }
    // EXPECT and not ASSERT here and in the constructor, because a fatal assertion returns from
    // its function with a value, which neither of these allows.
    ~CardEdit()
    {
        EXPECT_EQ(FAT_Unmount(&vol), FAT_OK);
    }
    // Replaces an existing file's content: CONFIG.INI shrinks from 11 bytes to 1. The volume stays
    // in `dir` afterwards. A failed ASSERT leaves only this method, and the calling test runs on.
    void put(const char *dir, const char *name, const std::vector<uint8_t> &data)
    {
        ASSERT_EQ(FAT_ChDir(&vol, dir), FAT_OK);
        FAT_FILE f;
        ASSERT_EQ(FAT_Open(&vol, &f, name, FAT_WRITE), FAT_OK);
        ASSERT_EQ(FAT_Write(&f, data.data(), static_cast<uint32_t>(data.size())),
                  static_cast<int32_t>(data.size()));
        ASSERT_EQ(FAT_Close(&f), FAT_OK);
    }
    // Takes files and empty folders alike, and also leaves the volume's current folder at `dir`.
    void remove(const char *dir, const char *name)
    {
        ASSERT_EQ(FAT_ChDir(&vol, dir), FAT_OK);
        ASSERT_EQ(FAT_Remove(&vol, name), FAT_OK) << name;
    }
};

TEST(CardImage, WriteBackBringsTheFolderUpToDate)
{
    TempDir tmp;
    fs::path src = tmp.path / "card";
    Files files = sample();
    files["KEEP.TXT"] = pattern(100, 9);
    fill(src, files);
    cardimage::Built built = cardimage::build_from_folder(src);
    auto keepTime = fs::last_write_time(src / "KEEP.TXT");
    // Made in the folder while the card was in use: not the card's to remove.
    save(src / "NOTES.TXT", {7, 7});
    {
        CardEdit card(built.image);
        card.put("/", "VOXA0000.BMP", pattern(768054, 10));
        card.put("/", "CONFIG.INI", {'x'});
        card.remove("/SUB", "A.TXT");
        card.remove("/", "EMPTYDIR");
        // LOGS lands in the root because the remove just before left the volume there. Placed
        // after the edit in /SUB, this would make SUB/LOGS.
        ASSERT_EQ(FAT_MkDir(&card.vol, "LOGS"), FAT_OK);
        card.put("/LOGS", "RUN.LOG", pattern(3, 11));
    }
    cardimage::WriteBack wb = cardimage::write_back(built.image, src, &built.manifest);

    Files expect = files;
    expect["VOXA0000.BMP"] = pattern(768054, 10);
    // Written on the card as CONFIG.INI, yet the folder's file keeps its lower-case name, and no
    // second file appears beside it.
    expect["config.ini"] = {'x'};
    expect.erase("sub/a.txt");
    expect.erase("EMPTYDIR/");
    expect["LOGS/"] = {};
    expect["LOGS/RUN.LOG"] = pattern(3, 11);
    expect["NOTES.TXT"] = {7, 7};
    // fill() made these two as parents, so they are on disk without being in sample(). sub/ must
    // survive the loss of a.txt, as it still holds deeper/.
    expect["sub/"] = {};
    expect["sub/deeper/"] = {};
    EXPECT_EQ(tree(src, false), expect);
    // Unchanged files are not rewritten.
    EXPECT_EQ(fs::last_write_time(src / "KEEP.TXT"), keepTime);
    // The order of the lists is not checked, so they are sorted first. Upper case sorts before
    // lower, which puts config.ini last.
    std::sort(wb.written.begin(), wb.written.end());
    EXPECT_EQ(wb.written, (std::vector<std::string>{"LOGS/RUN.LOG", "VOXA0000.BMP", "config.ini"}));
    EXPECT_EQ(wb.created, (std::vector<std::string>{"LOGS"}));
    std::sort(wb.removed.begin(), wb.removed.end());
    EXPECT_EQ(wb.removed, (std::vector<std::string>{"EMPTYDIR", "sub/a.txt"}));
    EXPECT_TRUE(wb.skipped.empty());
}

TEST(CardImage, WriteBackLeavesAloneWhatChangedOnBothSides)
{
    TempDir tmp;
    fs::path src = tmp.path / "card";
    fill(src, {{"A.TXT", {1}}, {"B.TXT", {2}}, {"C.TXT", {3}}});
    fs::path outside = tmp.path / "outside.txt";
    save(outside, {4});
    fs::create_symlink(outside, src / "LINK.TXT");
    cardimage::Built built = cardimage::build_from_folder(src);
    {
        CardEdit card(built.image);
        card.put("/", "A.TXT", {10});   // changed on both sides
        card.remove("/", "B.TXT");   // removed on the card, changed here
        card.put("/", "LINK.TXT", {11});   // never written through the link
    }
    // Saved after the build, so both files now differ from what the manifest recorded. A.TXT was 1
    // at the build and is now 10 on the card and 20 here; neither side may silently win.
    save(src / "A.TXT", {20});
    save(src / "B.TXT", {21});
    cardimage::WriteBack wb = cardimage::write_back(built.image, src, &built.manifest);
    EXPECT_EQ(load(src / "A.TXT"), (std::vector<uint8_t>{20}));
    EXPECT_EQ(load(src / "B.TXT"), (std::vector<uint8_t>{21}));
    EXPECT_EQ(load(outside), (std::vector<uint8_t>{4}));
    EXPECT_TRUE(fs::is_symlink(src / "LINK.TXT"));
    // A.TXT, B.TXT and LINK.TXT. C.TXT, unchanged on both sides, is not reported.
    EXPECT_EQ(wb.skipped.size(), 3u);
    EXPECT_TRUE(wb.written.empty());
    EXPECT_TRUE(wb.removed.empty());

    // Without the build's manifest nothing is removed; changes still come back.
    {
        CardEdit card(built.image);
        card.remove("/", "C.TXT");
        card.put("/", "NEW.TXT", {5});
    }
    // Without a manifest, a file missing from the card cannot be told from one that was never on
    // it, so C.TXT stays.
    wb = cardimage::write_back(built.image, src, nullptr);
    EXPECT_TRUE(fs::exists(src / "C.TXT"));
    EXPECT_EQ(load(src / "NEW.TXT"), (std::vector<uint8_t>{5}));
    // The same conflict now ends the other way: with no record that the folder's copy changed, the
    // card's 10 replaces the 20.
    EXPECT_EQ(load(src / "A.TXT"), (std::vector<uint8_t>{10}));
    EXPECT_TRUE(wb.removed.empty());
}

}   // namespace
