// Power-on RAM for the firmware. The build gathers every writable variable of
// firmware/ and lib/ into the fwram_* sections; a copy taken before the first
// run is put back at every restart, as the C start-up code would on the chip.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ports/sim/machine.h"

extern "C" {
extern char __start_fwram_data[] __attribute__((weak));
extern char __stop_fwram_data[] __attribute__((weak));
extern char __start_fwram_bss[] __attribute__((weak));
extern char __stop_fwram_bss[] __attribute__((weak));
extern char __start_fwram_drl[] __attribute__((weak));
extern char __stop_fwram_drl[] __attribute__((weak));
extern char __start_fwram_dr[] __attribute__((weak));
extern char __stop_fwram_dr[] __attribute__((weak));
}

namespace sim {
namespace {

struct Region {
    char *start;
    char *stop;
    bool zero;   // .bss: zero at power-on, no copy needed
    std::vector<char> copy;
};

Region regions[] = {
    {__start_fwram_data, __stop_fwram_data, false, {}},
    {__start_fwram_bss, __stop_fwram_bss, true, {}},
    {__start_fwram_drl, __stop_fwram_drl, false, {}},
    {__start_fwram_dr, __stop_fwram_dr, false, {}},
};

bool taken = false;

// The address sanitizer's guard zones between globals lie inside these
// sections, and its memcpy would report them; there the copy goes
// unchecked. GCC announces the sanitizer with a macro, clang through
// __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXA_SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VOXA_SIM_ASAN)
__attribute__((no_sanitize("address"))) void copy_bytes(char *to, const char *from, size_t n)
{
    size_t i = 0;
    // A word at a time where both ends allow (volatile, as in zero_page).
    if ((((uintptr_t)to | (uintptr_t)from) & 7) == 0)
        for (; i + 8 <= n; i += 8)
            *reinterpret_cast<volatile uint64_t *>(to + i) =
                *reinterpret_cast<const volatile uint64_t *>(from + i);
    for (; i < n; i++)
        to[i] = from[i];
}
__attribute__((no_sanitize("address"))) void zero_bytes(char *to, size_t n)
{
    for (size_t i = 0; i < n; i++)
        to[i] = 0;
}
// A whole page a word at a time (volatile, so that the compiler does not turn
// the loop back into a checked memset): the frame buffer and the image
// buffer are megabytes, zeroed at every power-on of a fuzzing run.
__attribute__((no_sanitize("address"))) void zero_page(char *to, size_t n)
{
    volatile uint64_t *w = reinterpret_cast<volatile uint64_t *>(to);
    for (size_t i = 0; i < n / sizeof(uint64_t); i++)
        w[i] = 0;
}
#else
void copy_bytes(char *to, const char *from, size_t n)
{
    std::memcpy(to, from, n);
}
void zero_bytes(char *to, size_t n)
{
    std::memset(to, 0, n);
}
void zero_page(char *to, size_t n)
{
    std::memset(to, 0, n);
}
#endif

// Zeroes [start, stop). Of the whole pages inside, only those the process
// has touched are written: a page never touched is zero already. So the
// 11 MB image buffer costs nothing at a restart until an image was loaded,
// and little after (no page is given back to be faulted in again).
void zero_region(char *start, char *stop)
{
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t a = ((uintptr_t)start + page - 1) & ~(page - 1);
    uintptr_t b = (uintptr_t)stop & ~(page - 1);
    std::vector<unsigned char> resident(b > a ? (b - a) / page : 0);
    if (b <= a || mincore((void *)a, b - a, resident.data()) != 0) {
        zero_bytes(start, (size_t)(stop - start));
        return;
    }
    zero_bytes(start, (size_t)(a - (uintptr_t)start));
    zero_bytes((char *)b, (size_t)((uintptr_t)stop - b));
    for (size_t i = 0; i < resident.size(); i++)
        if (resident[i] & 1)
            zero_page((char *)(a + i * page), (size_t)page);
}

}   // namespace

void fw_ram_snapshot()
{
    if (taken)
        return;
    taken = true;
    for (Region &r : regions) {
        if (!r.start || !r.stop || r.zero)
            continue;
        r.copy.resize((size_t)(r.stop - r.start));
        copy_bytes(r.copy.data(), r.start, r.copy.size());
    }
}

void fw_ram_restore()
{
    for (Region &r : regions) {
        if (r.start && r.zero && r.stop > r.start)
            zero_region(r.start, r.stop);
        else if (r.start && !r.copy.empty())
            copy_bytes(r.start, r.copy.data(), r.copy.size());
    }
}

void copy_unchecked(void *to, const void *from, size_t n)
{
    copy_bytes(static_cast<char *>(to), static_cast<const char *>(from), n);
}

// The RAM as it stands, for fw_ram_put: the initialised sections whole, of
// .bss the pages touched (the rest is zero and stays so until touched).
void fw_ram_take(FwRamImage &image)
{
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    image.parts.clear();
    for (Region &r : regions) {
        if (!r.start || r.stop <= r.start)
            continue;
        if (!r.zero) {
            image.parts.push_back({r.start, std::vector<char>((size_t)(r.stop - r.start))});
            copy_bytes(image.parts.back().bytes.data(), r.start, (size_t)(r.stop - r.start));
            continue;
        }
        uintptr_t a = (uintptr_t)r.start & ~(page - 1);
        uintptr_t b = ((uintptr_t)r.stop + page - 1) & ~(page - 1);
        std::vector<unsigned char> resident((b - a) / page);
        bool known = mincore((void *)a, b - a, resident.data()) == 0;
        for (size_t i = 0; i < resident.size(); i++) {
            if (known && !(resident[i] & 1))
                continue;
            char *from = std::max((char *)(a + i * page), r.start);
            char *to = std::min((char *)(a + (i + 1) * page), r.stop);
            image.parts.push_back({from, std::vector<char>((size_t)(to - from))});
            copy_bytes(image.parts.back().bytes.data(), from, (size_t)(to - from));
        }
    }
}

// Back to what fw_ram_take saw: .bss zeroed where touched since, then every
// part copied in.
void fw_ram_put(const FwRamImage &image)
{
    for (Region &r : regions)
        if (r.start && r.zero && r.stop > r.start)
            zero_region(r.start, r.stop);
    for (const FwRamImage::Part &part : image.parts)
        copy_bytes(part.at, part.bytes.data(), part.bytes.size());
}

// Taken before main(), while every firmware variable still holds its
// power-on value (the firmware has no dynamic initialisation).
namespace {
struct SnapshotAtLoad {
    SnapshotAtLoad()
    {
        fw_ram_snapshot();
    }
} snapshot_at_load;
}   // namespace

}   // namespace sim
