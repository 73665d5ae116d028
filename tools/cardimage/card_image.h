// SD card images on the PC: a FAT volume in memory, formatted here and
// filled from a folder through the firmware's own file system (lib/fat), and
// the way back from the card's files to the folder.
//
// The library (voxa_cardimage) brings a host build of lib/fat along and
// writes the folder's files whole or not at all (host/files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/fat/fat.h"

namespace cardimage {

// Everything that goes wrong is thrown as this, with a message that names
// the file or folder concerned.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uint64_t MiB = uint64_t{1} << 20;

struct BuildOptions {
    // An MBR partition table with one partition from 1 MiB on; false: the
    // volume starts at block 0.
    bool partitioned = true;
    // The smallest image built from a folder; the size grows with the content
    // (twice the content plus `headroom`, rounded up to whole MiB).
    uint64_t minBytes = 64 * MiB;
    uint64_t headroom = 32 * MiB;
    // An exact image size instead (0 = chosen as above).
    uint64_t bytes = 0;
    // 0: FAT32 when the volume has room for its 65525 clusters, else FAT16
    // (FAT12 when even that is too many). 12, 16 or 32 force a type.
    int fatType = 0;
};

// An empty volume of `bytes` (rounded down to whole 512-byte blocks), with
// the options' table and type; the folder-size options are not used.
std::vector<uint8_t> format(uint64_t bytes, const BuildOptions &options);

// What a folder held when the image was built from it, for write_back: the
// relative path of every file and folder (generic form, as on the PC), with
// a file's size and content hash.
struct ManifestEntry {
    bool directory = false;
    uint64_t size = 0;
    uint64_t hash = 0;
};
using Manifest = std::map<std::string, ManifestEntry>;

struct Built {
    std::vector<uint8_t> image;
    Manifest manifest;
};

// Formats an image and copies the folder's files and subfolders into it.
// Every name must be an 8.3 name (case does not matter; the card holds it
// upper-case); anything else is an Error naming the file.
Built build_from_folder(const std::filesystem::path &folder, const BuildOptions &options = {});

struct WriteBack {
    std::vector<std::string> written;   // files new on the card or changed there
    std::vector<std::string> created;   // folders new on the card
    std::vector<std::string> removed;   // files and folders removed from the card
    std::vector<std::string> skipped;   // "path: reason", left alone
};

// Brings the folder up to date with the card: writes the files that are new
// or whose content differs, creates new folders. With the manifest of the
// build, also removes what the card no longer holds, but only files that
// are still as they were at the build, and only folders left empty; without
// it nothing is removed. A file changed in the folder since the build and on
// the card too is left alone and reported. Nothing outside `folder` is
// touched, and no symbolic link is written through or followed.
WriteBack write_back(const std::vector<uint8_t> &image, const std::filesystem::path &folder,
                     const Manifest *manifest);

// The manifest of a folder as it is now (what build_from_folder records).
Manifest folder_manifest(const std::filesystem::path &folder);

// --- Looking at an image (read-only) ---

// For each block of the image: whether the volume keeps its own records
// there (boot sector, FATs, FAT12/16 root folder, every cluster of every
// folder). A write there is where files are created, closed, renamed and
// removed.
std::vector<bool> metadata_blocks(const std::vector<uint8_t> &image);

struct VolumeInfo {
    int fatType = 0;
    uint64_t offset = 0;   // bytes from the start of the image to the volume
    uint32_t clusterBytes = 0;
    uint32_t clusters = 0;
};
VolumeInfo volume_info(const std::vector<uint8_t> &image);

struct Entry {
    std::string path;   // "SUB/FILE.TXT", as on the card
    bool directory = false;
    uint32_t size = 0;
};
// Every file and folder, folders before their contents, in directory order.
std::vector<Entry> list(const std::vector<uint8_t> &image);
// The content of one file, by its path on the card (case does not matter).
std::vector<uint8_t> read_file(const std::vector<uint8_t> &image, const std::string &path);

// A FAT_BLOCKDEV over bytes in memory; read-only over a const image.
class MemoryDevice {
public:
    explicit MemoryDevice(std::vector<uint8_t> &bytes);
    explicit MemoryDevice(const std::vector<uint8_t> &bytes);
    FAT_BLOCKDEV dev();

private:
    static int read(void *ctx, uint32_t block, uint32_t count, uint8_t *data);
    static int write(void *ctx, uint32_t block, const uint8_t *data);
    const uint8_t *in_;
    uint8_t *out_;
    size_t size_;
};

// A person's wording of a FAT_ERR_* code.
const char *fat_error_text(int code);

}   // namespace cardimage
