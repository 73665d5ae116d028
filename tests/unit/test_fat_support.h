// Shared by the FAT and card image tests: a memory block device, temporary
// folders, and the independent FAT tools (mkfs.fat, fsck.fat, mtools) run as
// oracles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "lib/fat/fat.h"

namespace fattest {

namespace fs = std::filesystem;

// A block device over bytes in memory. Counts the calls; `readLimit` makes
// reads fail once that many were made, so a runaway walk shows up as an I/O
// error instead of a hang.
struct MemDisk {
    std::vector<uint8_t> bytes;
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t readLimit = UINT64_MAX;
    bool readOnly = false;

    // Counts blocks, so a read limit strikes inside a multiple-block read.
    static int read(void *ctx, uint32_t block, uint32_t count, uint8_t *data)
    {
        auto *d = static_cast<MemDisk *>(ctx);
        for (uint32_t i = 0; i < count; i++, data += FAT_BLOCK_SIZE) {
            if (d->reads >= d->readLimit) {
                return 1;
            }
            d->reads++;
            uint64_t at = (static_cast<uint64_t>(block) + i) * FAT_BLOCK_SIZE;
            if (at + FAT_BLOCK_SIZE > d->bytes.size()) {
                return 1;
            }
            std::copy_n(d->bytes.data() + at, FAT_BLOCK_SIZE, data);
        }
        return 0;
    }
    static int write(void *ctx, uint32_t block, const uint8_t *data)
    {
        auto *d = static_cast<MemDisk *>(ctx);
        uint64_t at = static_cast<uint64_t>(block) * FAT_BLOCK_SIZE;
        if (at + FAT_BLOCK_SIZE > d->bytes.size()) {
            return 1;
        }
        d->writes++;
        std::copy_n(data, FAT_BLOCK_SIZE, d->bytes.data() + at);
        return 0;
    }
    FAT_BLOCKDEV dev()
    {
        return FAT_BLOCKDEV{read, readOnly ? nullptr : write, this,
                            static_cast<uint32_t>(bytes.size() / FAT_BLOCK_SIZE)};
    }
};

inline std::vector<uint8_t> load(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void save(const fs::path &p, const std::vector<uint8_t> &data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// Deterministic test content.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

struct RunResult {
    int status;
    std::string output;
};

// Runs a shell command, standard output and error together.
inline RunResult run(const std::string &cmd)
{
    RunResult r{-1, {}};
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        return r;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        r.output.append(buf, n);
    }
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string quote(const fs::path &p)
{
    std::string s = "'";
    for (char c : p.string()) {
        if (c == '\'') {
            s += "'\\''";
        } else {
            s += c;
        }
    }
    return s + "'";
}

// The first of `tools` that is not installed, or "" when all are.
inline std::string missing_tool(std::initializer_list<const char *> tools)
{
    for (const char *t : tools) {
        std::string cmd = std::string("command -v ") + t + " >/dev/null || test -x /usr/sbin/" + t +
                          " || test -x /sbin/" + t;
        if (std::system(cmd.c_str()) != 0) {
            return t;
        }
    }
    return "";
}

#define FAT_REQUIRE_TOOLS(...)                                                                     \
    do {                                                                                           \
        std::string missing_ = ::fattest::missing_tool({__VA_ARGS__});                             \
        if (!missing_.empty()) {                                                                   \
            GTEST_SKIP() << missing_ << " is not installed (dosfstools, mtools, fdisk)";           \
        }                                                                                          \
    } while (0)

// Tools in /usr/sbin are not always on a normal user's PATH.
inline std::string tool(const char *name)
{
    for (const char *dir : {"/usr/sbin/", "/sbin/"}) {
        if (fs::exists(std::string(dir) + name)) {
            return std::string(dir) + name;
        }
    }
    return name;
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "voxa-fat-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        char *made = mkdtemp(buf.data());
        path = made ? fs::path(made) : fs::path();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty()) {
            fs::remove_all(path, ec);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

// A volume as mkfs.fat makes it for a parameterised test.
struct Layout {
    int type;   // 12, 16 or 32
    bool partitioned;
    uint32_t mib;
    int sectorsPerCluster;   // 0 = mkfs.fat's choice
};

inline void PrintTo(const Layout &l, std::ostream *os)
{
    *os << "FAT" << l.type << (l.partitioned ? " in a partition" : " bare") << ", " << l.mib
        << " MiB, " << l.sectorsPerCluster << " sectors per cluster";
}

inline std::string layout_name(const testing::TestParamInfo<Layout> &info)
{
    return "FAT" + std::to_string(info.param.type) + (info.param.partitioned ? "_mbr" : "_bare") +
           "_spc" + std::to_string(info.param.sectorsPerCluster);
}

// An image file made by mkfs.fat: `type` 12, 16 or 32, `sectorsPerCluster`
// (0 = mkfs.fat's choice), in a partition starting at 1 MiB when
// `partitioned`. Returns the byte offset of the volume in the file.
inline uint64_t mkfs_image(const fs::path &img, int type, bool partitioned, uint32_t mib,
                           int sectorsPerCluster = 0)
{
    uint64_t bytes = static_cast<uint64_t>(mib) << 20;
    fs::remove(img);
    {
        std::ofstream f(img, std::ios::binary);
    }
    fs::resize_file(img, bytes);
    uint64_t offset = 0;
    std::string opts = "-F " + std::to_string(type);
    if (sectorsPerCluster) {
        opts += " -s " + std::to_string(sectorsPerCluster);
    }
    if (partitioned) {
        offset = 1 << 20;
        int ptype = type == 32 ? 0x0C : type == 16 ? 0x06 : 0x01;
        char table[64];
        std::snprintf(table, sizeof table, "label: dos\\nstart=2048, type=%x\\n", ptype);
        RunResult r =
            run("printf '" + std::string(table) + "' | " + tool("sfdisk") + " -q " + quote(img));
        EXPECT_EQ(r.status, 0) << r.output;
        opts += " --offset 2048";
    }
    uint64_t kib = (bytes - offset) / 1024;
    RunResult r = run(tool("mkfs.fat") + " " + opts + " " + quote(img) + " " + std::to_string(kib));
    EXPECT_EQ(r.status, 0) << r.output;
    return offset;
}

// "img@@offset" for mtools' -i.
inline std::string mtarget(const fs::path &img, uint64_t offset)
{
    return quote(img.string() + (offset ? "@@" + std::to_string(offset) : ""));
}

// fsck.fat -n over the volume at `offset` of the image (copied out when it
// sits in a partition). The result's output holds fsck's report.
inline RunResult fsck(const std::vector<uint8_t> &image, uint64_t offset, const fs::path &scratch)
{
    fs::path vol = scratch / "fsck-volume.img";
    save(vol,
         std::vector<uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(offset), image.end()));
    RunResult r = run(tool("fsck.fat") + " -n -V " + quote(vol));
    fs::remove(vol);
    return r;
}

// True when fsck found nothing to complain about.
inline bool fsck_clean(const RunResult &r)
{
    return r.status == 0 && r.output.find("uninitialized") == std::string::npos &&
           r.output.find("wrong") == std::string::npos &&
           r.output.find("Orphan") == std::string::npos;
}

}   // namespace fattest
