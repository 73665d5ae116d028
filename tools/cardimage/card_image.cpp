// Building a card image from a folder, writing the card back into it, and
// looking into an image.
#include "tools/cardimage/card_image.h"

#include "host/files/host_files.h"
#include "lib/fat/fat_private.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace cardimage {

namespace {

// Moves files between a folder on the PC and a FAT volume held in a byte vector. A build surveys
// the folder, formats an image, mounts it through a MemoryDevice and copies the tree in, recording
// size and hash of what it wrote in a manifest. The write-back mounts the image read-only, brings
// differing files to the PC, and uses the manifest to tell which side changed or deleted
// something. The walkers share one piece of state, the volume's current folder: names are opened
// relative to it, so code that descends must enter its own folder again before going on.
constexpr uint32_t kChunk = 1 << 20;
// Folders nested deeper than this are not followed: a damaged card may have a
// folder that contains itself, and a folder on the PC a link to its parent.
constexpr int kMaxDepth = 32;

// Changes only the ASCII letters a to z, whatever the locale, and leaves other bytes as they are:
// "a1.txt" becomes "A1.TXT". The write-back relies on it to compare PC names and manifest keys
// with card names.
std::string upper(std::string s)
{
    for (char &c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// The product wraps modulo 2^64, which is part of the hash. Empty data gives the start value. The
// result only has to show that a file differs from its manifest entry, and callers compare the
// size along with it.
uint64_t hash_bytes(const std::vector<uint8_t> &data)
{
    uint64_t h = 0xcbf29ce484222325ull;   // FNV-1a
    for (uint8_t b : data) {
        h = (h ^ b) * 0x100000001b3ull;
    }
    return h;
}

// The limit is the largest size a FAT file can have, the same bound survey() applies. A non-empty
// string from the reader is its error text and becomes the exception.
std::vector<uint8_t> read_host_file(const fs::path &p)
{
    std::vector<uint8_t> data;
    std::string e = hostfiles::read_regular(p.string(), 0xFFFFFFFFull, data);
    if (!e.empty()) {
        throw Error("card image: " + e);
    }
    return data;
}

void write_host_file(const fs::path &p, const std::vector<uint8_t> &data)
{
    std::string e = hostfiles::write_whole(p.string(), data);
    if (!e.empty()) {
        throw Error("card image: " + e);
    }
}

// A mounted image; unmounts when it goes.
class Volume {
public:
    // Only the vector's data pointer and size are kept, so the vector must outlive the Volume and
    // must not be resized meanwhile. This overload gives a writable device, the const one a
    // read-only device.
    explicit Volume(std::vector<uint8_t> &bytes) : dev_(bytes)
    {
        mount();
    }
    explicit Volume(const std::vector<uint8_t> &bytes) : dev_(bytes)
    {
        mount();
    }
    ~Volume()
    {
        // Runs before dev_ and vol_ are destroyed, so the device is still there for the unmount.
        // The return code is dropped here; a caller that must know whether the writes succeeded
        // calls close() first.
        FAT_Unmount(&vol_);
    }
    // The device hands out the address of dev_ as its context, so a copied Volume would refer to
    // the memory of another object and unmount the same volume a second time.
    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;

    FAT_VOLUME *get()
    {
        return &vol_;
    }

    // Unmounts now, reporting a failure to write back.
    void close(const std::string &what)
    {
        int rc = FAT_Unmount(&vol_);
        if (rc != FAT_OK) {
            throw Error("card image: " + what + ": " + fat_error_text(rc));
        }
    }

private:
    void mount()
    {
        FAT_BLOCKDEV d = dev_.dev();
        int rc = FAT_Mount(&vol_, &d);
        if (rc != FAT_OK) {
            throw Error(std::string("card image: no FAT volume: ") + fat_error_text(rc));
        }
    }
    MemoryDevice dev_;
    FAT_VOLUME vol_{};
};

// The card's folder at `path` ("" = root, "A/B") becomes the current one.
void enter(FAT_VOLUME *vol, const std::string &path)
{
    int rc = FAT_ChDir(vol, ("/" + path).c_str());
    if (rc != FAT_OK) {
        throw Error("card image: folder " + path + ": " + fat_error_text(rc));
    }
}

struct CardEntry {
    std::string name;
    bool directory;
    uint32_t size;
};

// The current folder's entries without "." and "..", and without names that
// are not proper 8.3 names (only a damaged card holds those).
std::vector<CardEntry> card_entries(FAT_VOLUME *vol, const std::string &path,
                                    std::vector<std::string> *skipped)
{
    // The whole folder is read into a vector before the caller acts on it, so the caller may
    // change the current folder while going through the result.
    std::vector<CardEntry> out;
    FAT_DIR d;
    int rc = FAT_DirOpen(vol, &d);
    FAT_DIRENT e;
    int r = 0;
    // FAT_DirNext gives 1 for an entry, and a negative value is an error. Both a failed open and a
    // failed step leave the loop and are told apart from a normal end by the check after it.
    while (rc == FAT_OK && (r = FAT_DirNext(&d, &e)) == 1) {
        // Room for 8 characters, the dot, 3 more and the terminating zero.
        char name[13];
        FAT_EntryName(e.name, name);
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        uint8_t raw[11];
        // The printed name is converted back to its raw form as a test: a name that fails could
        // not be opened by name later, and might not make a proper file name on the PC.
        if (FAT_MakeRawName(name, raw) != FAT_OK || raw[0] == '.') {
            if (skipped) {
                skipped->push_back(path + name + ": not an 8.3 name");
            }
            continue;
        }
        out.push_back({name, (e.attr & FAT_ATTR_DIRECTORY) != 0, e.size});
    }
    if (rc != FAT_OK || r < 0) {
        throw Error("card image: folder /" + path + ": " + fat_error_text(FAT_LastError(vol)));
    }
    return out;
}

// The name is looked up in the current folder; the path serves only for error messages. An empty
// file needs no read and gives an empty vector.
std::vector<uint8_t> card_read(FAT_VOLUME *vol, const std::string &name, const std::string &path)
{
    FAT_FILE f;
    int rc = FAT_Open(vol, &f, name.c_str(), FAT_READ);
    if (rc != FAT_OK) {
        throw Error("card image: " + path + ": " + fat_error_text(rc));
    }
    std::vector<uint8_t> data(FAT_Length(&f));
    uint32_t got = 0;
    while (got < data.size()) {
        int32_t n = FAT_Read(&f, data.data() + got, static_cast<uint32_t>(data.size() - got));
        // The buffer has the length the volume reported, so getting nothing before it is full is a
        // failure and not a normal end of file. The file is closed before throwing, and the error
        // is fetched before that so the close cannot replace it.
        if (n <= 0) {
            int err = FAT_LastError(vol);
            FAT_Close(&f);
            throw Error("card image: " + path + ": " + fat_error_text(err));
        }
        got += static_cast<uint32_t>(n);
    }
    FAT_Close(&f);
    return data;
}

// One folder of the PC, sorted by name so that images come out the same.
std::vector<fs::directory_entry> host_entries(const fs::path &dir)
{
    std::vector<fs::directory_entry> v;
    std::error_code ec;
    // If the folder cannot be opened, the iterator starts at its end: the loop does nothing and
    // the check of ec after it reports the failure.
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        // Half a file of a killed write-back is not the folder's.
        if (!hostfiles::is_temporary(e.path().filename().string())) {
            v.push_back(e);
        }
    }
    if (ec) {
        throw Error("card image: cannot read folder " + dir.string() + ": " + ec.message());
    }
    std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) {
        return a.path().filename() < b.path().filename();
    });
    return v;
}

// Checks the folder tree and adds up the room its files take in clusters of
// up to 32 KiB.
uint64_t survey(const fs::path &dir, const fs::path &rel, int depth)
{
    if (depth > kMaxDepth) {
        throw Error("card image: " + dir.string() +
                    ": folders nested too deep (a link to a folder above it?)");
    }
    // Each folder counts 32 KiB for its own entries. A folder with one file of 40000 bytes needs
    // 32768 + 65536 = 98304 bytes, since the file is rounded up to two units; an empty file adds
    // nothing.
    uint64_t room = 32 * 1024;
    std::map<std::string, std::string> seen;   // raw name -> the file that has it
    for (const auto &e : host_entries(dir)) {
        std::string name = e.path().filename().string();
        fs::path r = rel / name;
        uint8_t raw[11];
        if (FAT_MakeRawName(name.c_str(), raw) != FAT_OK || raw[0] == '.') {
            throw Error("card image: " + (dir / name).string() +
                        ": not an 8.3 name (up to 8 characters, a dot and up to 3 more; no "
                        "spaces or any of \"*+,./:;<=>?[\\]|)");
        }
        // The raw name is 11 bytes without a terminating zero, so the length is given. Comparing
        // raw names finds PC files that would become one entry on the card; the map is per folder,
        // so the same name may occur in different folders.
        std::string key(reinterpret_cast<const char *>(raw), 11);
        auto [it, fresh] = seen.emplace(key, name);
        if (!fresh) {
            throw Error("card image: " + (dir / name).string() + " and " +
                        (dir / it->second).string() + " are the same name on a card");
        }
        if (e.is_directory()) {
            room += survey(e.path(), r, depth + 1);
        } else if (e.is_regular_file()) {
            uint64_t size = e.file_size();
            if (size > 0xFFFFFFFFull) {
                throw Error("card image: " + e.path().string() +
                            " is larger than a FAT file (4 GiB - 1)");
            }
            room += (size + 32767) / 32768 * 32768;
        } else {
            throw Error("card image: " + e.path().string() + " is neither a file nor a folder");
        }
    }
    return room;
}

// The card's current folder must already be cardPath, which is empty for the root or ends in a
// slash. Manifest keys keep the PC's spelling with forward slashes, while the card path is in
// upper case.
void copy_in(FAT_VOLUME *vol, const fs::path &dir, const std::string &cardPath, const fs::path &rel,
             Manifest *manifest)
{
    for (const auto &e : host_entries(dir)) {
        std::string name = e.path().filename().string();
        std::string relName = (rel / name).generic_string();
        if (e.is_directory()) {
            int rc = FAT_MkDir(vol, name.c_str());
            if (rc != FAT_OK) {
                throw Error("card image: " + e.path().string() + ": " + fat_error_text(rc));
            }
            (*manifest)[relName] = ManifestEntry{true, 0, 0};
            std::string sub = cardPath + upper(name) + "/";
            enter(vol, sub);
            copy_in(vol, e.path(), sub, rel / name, manifest);
            // The recursive call leaves the subfolder current. Without this, the remaining entries
            // of this folder would be created inside it.
            enter(vol, cardPath);
            continue;
        }
        std::vector<uint8_t> data = read_host_file(e.path());
        FAT_FILE f;
        int rc = FAT_Open(vol, &f, name.c_str(), FAT_WRITE);
        // A file of 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB. An empty file skips the loop and
        // still gets its entry from the open and close. An error ends the loop through rc.
        for (size_t at = 0; rc == FAT_OK && at < data.size(); at += kChunk) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, data.size() - at));
            if (FAT_Write(&f, data.data() + at, n) != static_cast<int32_t>(n)) {
                rc = FAT_LastError(vol);
            }
        }
        if (rc == FAT_OK) {
            rc = FAT_Close(&f);
        }
        if (rc != FAT_OK) {
            throw Error("card image: " + e.path().string() + ": " + fat_error_text(rc));
        }
        (*manifest)[relName] = ManifestEntry{false, data.size(), hash_bytes(data)};
    }
}

// Looks at the entry itself instead of what it points to. If the status cannot be read, the answer
// is false.
bool is_link(const fs::path &p)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// Shared by all levels of one write_dir() walk. The manifest may be null, in which case no changes
// on the PC can be detected; the pointers belong to write_back().
struct WriteBackState {
    const Manifest *manifest;
    WriteBack *result;
    std::set<std::string> cardPaths;   // upper-case relative paths of everything on the card
};

// The PC's entry for a card name in `dir`: the one whose name is the same
// without regard to case, else the card's own name.
fs::path host_name(const fs::path &dir, const std::string &cardName, bool *ambiguous)
{
    *ambiguous = false;
    fs::path found;
    std::error_code ec;
    int matches = 0;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        // An exact match wins at once, even after other spellings were seen. With "a.txt" and
        // "A.Txt" in the folder, the card's "A.TXT" is ambiguous; if "A.TXT" is there too, it is
        // taken.
        if (n == cardName) {
            return e.path();
        }
        if (upper(n) == cardName) {
            found = e.path();
            matches++;
        }
    }
    *ambiguous = matches > 1;
    return matches ? found : dir / cardName;
}

void write_dir(FAT_VOLUME *vol, const std::string &cardPath, const fs::path &hostDir,
               const fs::path &rel, int depth, WriteBackState *st)
{
    if (depth > kMaxDepth) {
        st->result->skipped.push_back(cardPath + ": folders nested too deep");
        return;
    }
    enter(vol, cardPath);
    std::vector<CardEntry> entries = card_entries(vol, cardPath, &st->result->skipped);
    for (const CardEntry &ce : entries) {
        std::string cardRel = cardPath + ce.name;
        // Recorded before the checks below, so that an entry skipped here is not taken by
        // write_back() for one that was deleted on the card.
        st->cardPaths.insert(cardRel);
        bool ambiguous;
        fs::path target = host_name(hostDir, ce.name, &ambiguous);
        // Built from the PC's spelling and not the card's, because that is how the manifest's keys
        // are written.
        std::string relName = (rel / target.filename()).generic_string();
        if (ambiguous) {
            st->result->skipped.push_back(relName +
                                          ": more than one file of that name in the folder");
            continue;
        }
        std::error_code ec;
        // The status is that of the entry itself, so a link is recognised and skipped instead of
        // writing through it to a place outside the folder.
        fs::file_status status = fs::symlink_status(target, ec);
        if (fs::is_symlink(status)) {
            st->result->skipped.push_back(relName + ": a symbolic link in the folder");
            continue;
        }
        if (ce.directory) {
            if (!fs::exists(status)) {
                fs::create_directory(target, ec);
                if (ec) {
                    throw Error("card image: cannot create " + target.string() + ": " +
                                ec.message());
                }
                st->result->created.push_back(relName);
            } else if (!fs::is_directory(status)) {
                st->result->skipped.push_back(relName + ": a folder on the card, a file here");
                continue;
            }
            write_dir(vol, cardRel + "/", target, rel / target.filename(), depth + 1, st);
            enter(vol, cardPath);
            continue;
        }
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            st->result->skipped.push_back(relName + ": a file on the card, not a file here");
            continue;
        }
        std::vector<uint8_t> data = card_read(vol, ce.name, cardRel);
        if (fs::exists(status)) {
            std::vector<uint8_t> old = read_host_file(target);
            // Equal contents need no write, even if both sides changed in the same way since the
            // build, and the file is not listed as written.
            if (old == data) {
                continue;
            }
            // If the PC's file still matches the manifest, only the card changed and its version
            // is written. If it differs from both the manifest and the card, both sides changed
            // and the PC's file stays. Without a manifest, or for a file it does not list, the
            // card's version replaces the old one.
            if (st->manifest) {
                auto it = st->manifest->find(relName);
                if (it != st->manifest->end() && !it->second.directory &&
                    (it->second.size != old.size() || it->second.hash != hash_bytes(old))) {
                    st->result->skipped.push_back(relName +
                                                  ": changed in the folder and on the card");
                    continue;
                }
            }
        }
        write_host_file(target, data);
        st->result->written.push_back(relName);
    }
}

}   // namespace

// ---------------------------------------------------------------------------

MemoryDevice::MemoryDevice(std::vector<uint8_t> &bytes)
    : in_(bytes.data()), out_(bytes.data()), size_(bytes.size())
{}

// A null output pointer marks the device read-only: dev() then offers no write function, and
// write() itself refuses as well.
MemoryDevice::MemoryDevice(const std::vector<uint8_t> &bytes)
    : in_(bytes.data()), out_(nullptr), size_(bytes.size())
{}

FAT_BLOCKDEV MemoryDevice::dev()
{
    // An incomplete block at the end of the vector is not counted, and the count is capped at what
    // 32 bits hold. The context is this object, which must stay where it is while the device is in
    // use.
    return FAT_BLOCKDEV{
        read, out_ ? write : nullptr, this,
        static_cast<uint32_t>(std::min<uint64_t>(size_ / FAT_BLOCK_SIZE, 0xFFFFFFFF))};
}

int MemoryDevice::read(void *ctx, uint32_t block, uint32_t count, uint8_t *data)
{
    auto *d = static_cast<MemoryDevice *>(ctx);
    // The position is computed in 64 bits, as a block number times the block size can exceed 32.
    // With a two-block image, reading one block from block 1 is allowed and reading two fails with
    // 1.
    uint64_t at = uint64_t{block} * FAT_BLOCK_SIZE;
    uint64_t bytes = uint64_t{count} * FAT_BLOCK_SIZE;
    if (at + bytes > d->size_) {
        return 1;
    }
    std::memcpy(data, d->in_ + at, bytes);
    return 0;
}

int MemoryDevice::write(void *ctx, uint32_t block, const uint8_t *data)
{
    auto *d = static_cast<MemoryDevice *>(ctx);
    uint64_t at = uint64_t{block} * FAT_BLOCK_SIZE;
    if (!d->out_ || at + FAT_BLOCK_SIZE > d->size_) {
        return 1;
    }
    std::memcpy(d->out_ + at, data, FAT_BLOCK_SIZE);
    return 0;
}

const char *fat_error_text(int code)
{
    switch (code) {
    case FAT_OK:
        return "no error";
    case FAT_ERR_IO:
        return "the card could not be read or written";
    case FAT_ERR_NO_VOLUME:
        return "no FAT volume on the card";
    case FAT_ERR_NOT_FOUND:
        return "no such file or folder";
    case FAT_ERR_EXISTS:
        return "the name is taken";
    case FAT_ERR_NAME:
        return "not an 8.3 name";
    case FAT_ERR_FULL:
        return "the card is full (or its root folder is)";
    case FAT_ERR_CORRUPT:
        return "the file system on the card is damaged";
    case FAT_ERR_NOT_DIR:
        return "not a folder";
    case FAT_ERR_IS_DIR:
        return "a folder, not a file";
    case FAT_ERR_ACCESS:
        return "not allowed (read-only, or wrong open mode)";
    case FAT_ERR_NOT_MOUNTED:
        return "the volume is not mounted";
    case FAT_ERR_NOT_EMPTY:
        return "the folder is not empty";
    case FAT_ERR_TOO_BIG:
        return "a FAT file holds at most 4 GiB - 1 bytes";
    default:
        return "unknown file system error";
    }
}

Built build_from_folder(const fs::path &folder, const BuildOptions &options)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        throw Error("card image: " + folder.string() + " is not a folder");
    }
    uint64_t room = survey(folder, {}, 0);
    uint64_t bytes = options.bytes;
    if (bytes == 0) {
        // Doubling the surveyed room leaves space for the file system's tables and for growth; the
        // result is then rounded up to whole MiB, so 2500000 bytes become 3145728. A size given in
        // the options is used as it is and may prove too small, in which case the formatting or
        // the copying throws.
        bytes = std::max(options.minBytes, 2 * room + options.headroom);
        bytes = (bytes + MiB - 1) / MiB * MiB;
    }
    Built built;
    built.image = format(bytes, options);
    Volume vol(built.image);
    copy_in(vol.get(), folder, "", {}, &built.manifest);
    // Closing explicitly turns a failed final write into an exception; otherwise the destructor
    // would drop it and a damaged image would be returned.
    vol.close("writing the image");
    return built;
}

WriteBack write_back(const std::vector<uint8_t> &image, const fs::path &folder,
                     const Manifest *manifest)
{
    std::error_code ec;
    // is_directory() follows links, so a link to a folder has to be refused separately.
    if (!fs::is_directory(folder, ec) || is_link(folder)) {
        throw Error("card image: " + folder.string() + " is not a folder");
    }
    WriteBack result;
    WriteBackState st{manifest, &result, {}};
    Volume vol(image);
    write_dir(vol.get(), "", folder, {}, 0, &st);
    // Without a manifest there is no telling a file deleted on the card from one that was never
    // there, so nothing is removed from the PC.
    if (!manifest) {
        return result;
    }
    // What the build put on the card and the card no longer has. Deepest
    // first, so that a folder is empty by the time it comes.
    std::vector<std::pair<std::string, ManifestEntry>> gone;
    for (const auto &[rel, entry] : *manifest) {
        if (!st.cardPaths.count(upper(rel))) {
            gone.emplace_back(rel, entry);
        }
    }
    // A path compares greater than any prefix of itself, so descending order puts "DOCS/A.TXT"
    // before "DOCS".
    std::sort(gone.begin(), gone.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[rel, entry] : gone) {
        fs::path p = folder / fs::path(rel);
        // Every folder on the way must be a real folder inside this one.
        bool linked = false;
        // Climbs from the entry itself through its parents: for "A/B.TXT" first the file, then
        // "A". The second condition ends the climb when no parent is left.
        for (fs::path up = p; up != folder && up.has_relative_path(); up = up.parent_path()) {
            if (is_link(up)) {
                linked = true;
                break;
            }
        }
        if (linked) {
            result.skipped.push_back(rel + ": a symbolic link in the folder");
            continue;
        }
        fs::file_status status = fs::symlink_status(p, ec);
        if (!fs::exists(status)) {
            continue;
        }
        if (entry.directory) {
            // Only an empty folder is removed. One that still holds files, such as those added on
            // the PC since the build, stays and is reported.
            if (fs::is_directory(status) && fs::is_empty(p, ec)) {
                fs::remove(p, ec);
                if (!ec) {
                    result.removed.push_back(rel);
                }
            } else {
                result.skipped.push_back(rel + ": removed on the card, not empty here");
            }
            continue;
        }
        if (!fs::is_regular_file(status)) {
            continue;
        }
        std::vector<uint8_t> now = read_host_file(p);
        // A file is deleted only while it still has the size and hash from the build; if it was
        // edited since, the PC's version is kept.
        if (now.size() != entry.size || hash_bytes(now) != entry.hash) {
            result.skipped.push_back(rel + ": removed on the card, changed here");
            continue;
        }
        if (fs::remove(p, ec)) {
            result.removed.push_back(rel);
        }
    }
    return result;
}

VolumeInfo volume_info(const std::vector<uint8_t> &image)
{
    Volume vol(image);
    FAT_VOLUME *v = vol.get();
    // The start is widened before multiplying, so a volume that begins beyond 4 GiB into the image
    // is still reported correctly.
    return VolumeInfo{v->fatType, uint64_t{v->volumeStart} * FAT_BLOCK_SIZE,
                      uint32_t{v->sectorsPerCluster} * FAT_BLOCK_SIZE, v->clusterCount};
}

std::vector<Entry> list(const std::vector<uint8_t> &image)
{
    Volume vol(image);
    std::vector<Entry> out;
    // Lists a folder before its contents: "A", "A/B.TXT", "C.TXT". It is a std::function so that
    // the lambda can call itself by name. Too deep a nesting throws here, whereas write_dir()
    // notes it and goes on.
    std::function<void(const std::string &, int)> walk = [&](const std::string &path, int depth) {
        if (depth > kMaxDepth) {
            throw Error("card image: folders nested too deep at /" + path);
        }
        enter(vol.get(), path);
        for (const CardEntry &e : card_entries(vol.get(), path, nullptr)) {
            out.push_back({path + e.name, e.directory, e.directory ? 0 : e.size});
            if (e.directory) {
                walk(path + e.name + "/", depth + 1);
                enter(vol.get(), path);
            }
        }
    };
    walk("", 0);
    return out;
}

std::vector<uint8_t> read_file(const std::vector<uint8_t> &image, const std::string &path)
{
    Volume vol(image);
    // "/A/B.TXT" splits into "/A" and "B.TXT", and the leading slash is dropped because enter()
    // adds its own. A path without a slash, or with only a leading one, means the root.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!dir.empty() && dir[0] == '/') {
        dir.erase(0, 1);
    }
    enter(vol.get(), dir);
    return card_read(vol.get(), name, path);
}

namespace {

// Produces the same keys and records as copy_in() for the same files, but from the PC alone. Names
// are not checked against the 8.3 rules, and entries that are neither files nor folders are left
// out.
void manifest_walk(const fs::path &dir, const fs::path &rel, int depth, Manifest *out)
{
    if (depth > kMaxDepth) {
        throw Error("card image: " + dir.string() +
                    ": folders nested too deep (a link to a folder above it?)");
    }
    for (const auto &e : host_entries(dir)) {
        std::string relName = (rel / e.path().filename()).generic_string();
        std::error_code ec;
        if (e.is_directory(ec)) {
            (*out)[relName] = ManifestEntry{true, 0, 0};
            manifest_walk(e.path(), rel / e.path().filename(), depth + 1, out);
        } else if (e.is_regular_file(ec)) {
            std::vector<uint8_t> data = read_host_file(e.path());
            (*out)[relName] = ManifestEntry{false, data.size(), hash_bytes(data)};
        }
    }
}

}   // namespace

Manifest folder_manifest(const fs::path &folder)
{
    Manifest m;
    manifest_walk(folder, {}, 0, &m);
    return m;
}

std::vector<bool> metadata_blocks(const std::vector<uint8_t> &image)
{
    std::vector<bool> meta(image.size() / FAT_BLOCK_SIZE, false);
    Volume vol(image);
    FAT_VOLUME *v = vol.get();
    // Marks everything in front of the data area from the image's first block on, including a
    // partition table and the FATs.
    for (uint32_t b = 0; b < v->dataStart && b < meta.size(); b++) {
        meta[b] = true;
    }
    // Every cluster of every folder's chain, the root's too on FAT32.
    std::vector<uint32_t> todo;
    // On FAT12 and FAT16 the root folder has a fixed place before the data area and is already
    // marked; on FAT32 it is a cluster chain like other folders.
    if (v->fatType == 32) {
        todo.push_back(v->rootCluster);
    }
    // Only collects the first cluster of each folder; the chains are followed afterwards. Each
    // call enters its folder by full path, so there is no need to return to the parent after a
    // subfolder. A listing that breaks off keeps the entries found so far.
    std::function<void(const std::string &, int)> walk = [&](const std::string &path, int depth) {
        if (depth > kMaxDepth) {
            return;
        }
        enter(v, path);
        FAT_DIR d;
        FAT_DIRENT e;
        if (FAT_DirOpen(v, &d) != FAT_OK) {
            return;
        }
        std::vector<std::string> subs;
        while (FAT_DirNext(&d, &e) == 1) {
            char name[13];
            FAT_EntryName(e.name, name);
            if ((e.attr & FAT_ATTR_DIRECTORY) && std::strcmp(name, ".") != 0 &&
                std::strcmp(name, "..") != 0) {
                todo.push_back(e.firstCluster);
                subs.push_back(name);
            }
        }
        for (const std::string &sub : subs) {
            walk(path + sub + "/", depth + 1);
        }
    };
    walk("", 0);
    // Shared by all chains, so a cluster reached twice ends the walk: a chain 5, 6, 5 marks 5 and
    // 6 and stops. Chains that run into one another are likewise followed only once.
    std::set<uint32_t> seen;
    for (uint32_t c : todo) {
        // A damaged chain ends the walk of that folder; the loop is bounded
        // by the clusters not seen before.
        while (fat_cluster_valid(v, c) && seen.insert(c).second) {
            uint32_t first = fat_cluster_block(v, c);
            // A cluster is a run of consecutive blocks: with 8 sectors per cluster and a first
            // block of 100, blocks 100 to 107 are marked. The second bound keeps a cluster beyond
            // the end of the image from writing outside the vector.
            for (uint32_t b = first; b < first + v->sectorsPerCluster && b < meta.size(); b++) {
                meta[b] = true;
            }
            c = fat_next_cluster(v, c);
        }
    }
    return meta;
}

}   // namespace cardimage
