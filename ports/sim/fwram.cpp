// Power-on RAM for the firmware. The build gathers every writable variable of
// firmware/ and lib/ into the fwram_* sections; a copy taken before the first
// run is put back at every restart, as the C start-up code would on the chip.
#include <cstddef>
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
    std::vector<char> copy;
};

Region regions[] = {
    {__start_fwram_data, __stop_fwram_data, {}},
    {__start_fwram_bss, __stop_fwram_bss, {}},
    {__start_fwram_drl, __stop_fwram_drl, {}},
    {__start_fwram_dr, __stop_fwram_dr, {}},
};

bool taken = false;

// The address sanitizer's guard zones between globals lie inside these
// sections, and its memcpy would report them; there the copy goes byte by
// byte, unchecked. GCC announces the sanitizer with a macro, clang through
// __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXA_SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VOXA_SIM_ASAN)
__attribute__((no_sanitize("address"))) void copy_bytes(char *to, const char *from, size_t n)
{
    for (size_t i = 0; i < n; i++)
        to[i] = from[i];
}
#else
void copy_bytes(char *to, const char *from, size_t n)
{
    std::memcpy(to, from, n);
}
#endif

} // namespace

void fw_ram_snapshot()
{
    if (taken)
        return;
    taken = true;
    for (Region &r : regions) {
        if (!r.start || !r.stop)
            continue;
        r.copy.resize((size_t)(r.stop - r.start));
        copy_bytes(r.copy.data(), r.start, r.copy.size());
    }
}

void fw_ram_restore()
{
    for (Region &r : regions)
        if (r.start && !r.copy.empty())
            copy_bytes(r.start, r.copy.data(), r.copy.size());
}

// Taken before main(), while every firmware variable still holds its
// power-on value (the firmware has no dynamic initialisation).
namespace {
struct SnapshotAtLoad {
    SnapshotAtLoad() { fw_ram_snapshot(); }
} snapshot_at_load;
} // namespace

} // namespace sim
