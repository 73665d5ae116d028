/*
 * Runs a body on a separate stack while the global operator new draws from a fixed arena, so that
 * stack and heap can be copied and later put back at the same addresses. run() switches onto that
 * stack; the body calls moment(), which copies the state and goes on. The next run() writes the
 * copies back and switches into the context moment() saved, so moment() returns again and the body
 * finishes as if called anew. The flag `on` steers allocation, while operator delete goes by the
 * address of the block.
 */
#include "fuzz/snapshot.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ports/sim/machine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXA_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VOXA_FUZZ_ASAN 1
#endif

#ifdef VOXA_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
// Locals stay on the stack, where the moment's copy finds them.
extern "C" const char *__asan_default_options()
{
    return "detect_stack_use_after_return=0";
}
#endif

namespace fuzz::snap {
namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz snapshot: %s\n", what);
    abort();
}

// The arena: blocks of a power-of-two class up to BIG, reused through one
// free list per class; bigger ones at the top, never reused within a run
// (a start from the moment puts the top back).
constexpr size_t ARENA = size_t(1) << 32;
constexpr size_t HEADER = 16;
constexpr int CLASSES = 17;   // 16 B ... 1 MiB
constexpr int BIG = CLASSES;
struct Heap {
    size_t top = 0;
    void *free_list[CLASSES] = {};
};
char *arena = nullptr;
Heap heap;
// Set while the run executes, and cleared while moment() makes its copies so that their buffers
// come from malloc.
bool on = false;

// The smallest class whose block holds n bytes: 100 passes 16, 32 and 64 and stops at 128, class
// 3. Above 1 MiB the result reaches CLASSES, which has no free list.
int class_of(size_t n)
{
    int c = 0;
    while (((size_t)16 << c) < n)
        c++;
    return c;
}

void *arena_alloc(size_t n)
{
    if (!arena) {
        // Mapped once and never moved, since the copied bytes hold pointers into it. MAP_NORESERVE
        // makes the 4 GiB mostly address space: pages take memory when touched.
        void *p = mmap(nullptr, ARENA, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            fail("cannot reserve the arena");
        arena = static_cast<char *>(p);
    }
    int c = class_of(n);
    if (c < CLASSES && heap.free_list[c]) {
        void *p = heap.free_list[c];
        heap.free_list[c] = *static_cast<void **>(p);
        return p;
    }
    // A 100-byte request takes 128 bytes plus the 16-byte header, so top moves by 144. Every size
    // is a multiple of 16, which keeps the blocks aligned to 16.
    size_t size = c < CLASSES ? (size_t)16 << c : (n + 15) & ~(size_t)15;
    if (heap.top + HEADER + size > ARENA)
        fail("the arena is full");
    char *block = arena + heap.top;
    *reinterpret_cast<int *>(block) = c < CLASSES ? c : BIG;
    heap.top += HEADER + size;
    return block + HEADER;
}

bool in_arena(void *p)
{
    return arena && p >= arena && p < arena + ARENA;
}

void arena_free(void *p)
{
    // The class sits in the header just before the block. A freed block's first bytes hold the
    // link to the next free one, which the smallest class has room for.
    int c = *reinterpret_cast<int *>(static_cast<char *>(p) - HEADER);
    if (c == BIG)
        return;
    *static_cast<void **>(p) = heap.free_list[c];
    heap.free_list[c] = p;
}

// The run's stack.
constexpr size_t STACK = size_t(8) << 20;
char *stack = nullptr;
ucontext_t main_context, fiber_context, moment_context;
void (*fiber_body)(void *) = nullptr;
void *fiber_arg = nullptr;
bool resuming = false;

struct Kept {
    void *at;
    size_t size;
    std::vector<char> bytes;
};
std::vector<Kept> kept;

// The moment.
bool have = false;
Heap heap_then;
std::vector<char> arena_then;
char *stack_low = nullptr;
std::vector<char> stack_then;
sim::FwRamImage ram_then;

#ifdef VOXA_FUZZ_ASAN
// Bounds of the caller's stack, learned on each arrival in the fiber and needed to announce the
// switch back.
const void *main_bottom = nullptr;
size_t main_size = 0;
void to_fiber(void **fake)
{
    __sanitizer_start_switch_fiber(fake, stack, STACK);
}
void arrived_in_fiber(void *fake)
{
    __sanitizer_finish_switch_fiber(fake, &main_bottom, &main_size);
}
void to_main(void **fake)
{
    __sanitizer_start_switch_fiber(fake, main_bottom, main_size);
}
void arrived_in_main(void *fake)
{
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
}
#else
void to_fiber(void **) {}
void arrived_in_fiber(void *) {}
void to_main(void **) {}
void arrived_in_main(void *) {}
#endif

void trampoline()
{
    arrived_in_fiber(nullptr);
    fiber_body(fiber_arg);
    on = false;
    to_main(nullptr);
    // main_context is rewritten by each run(), so a resumed body returns to the latest caller, not
    // to the one that first started it. setcontext comes back only on failure.
    setcontext(&main_context);
    fail("cannot return to the caller");
}

}   // namespace

// Call this before the moment, which fills in the bytes that run() copies back. The object must
// stay at this address.
void keep(void *at, size_t size)
{
    kept.push_back({at, size, {}});
}

bool possible()
{
#ifdef VOXA_FUZZ_ASAN
    return __asan_get_current_fake_stack() == nullptr;
#else
    return true;
#endif
}

bool taken()
{
    return have;
}

void forget()
{
    have = false;
}

void run(void (*body)(void *), void *arg)
{
    if (!stack) {
        void *p = mmap(nullptr, STACK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            fail("cannot map the run's stack");
        stack = static_cast<char *>(p);
    }
    void *fake = nullptr;
    on = true;
    if (have) {
        // Everything back as it was at the moment.
        sim::fw_ram_put(ram_then);
        // Goes together with the arena bytes below: the list heads are here, but the links between
        // free blocks lie inside the blocks.
        heap = heap_then;
        memcpy(arena, arena_then.data(), arena_then.size());
        for (Kept &k : kept)
            memcpy(k.at, k.bytes.data(), k.size);
        sim::copy_unchecked(stack_low, stack_then.data(), stack_then.size());
        resuming = true;
        to_fiber(&fake);
        swapcontext(&main_context, &moment_context);
    } else {
        fiber_body = body;
        fiber_arg = arg;
        getcontext(&fiber_context);
        fiber_context.uc_stack.ss_sp = stack;
        fiber_context.uc_stack.ss_size = STACK;
        fiber_context.uc_link = nullptr;
        makecontext(&fiber_context, trampoline, 0);
        to_fiber(&fake);
        swapcontext(&main_context, &fiber_context);
    }
    arrived_in_main(fake);
    on = false;
}

__attribute__((noinline)) void moment()
{
    if (have)
        fail("a second moment in one run");
    // getcontext returns twice: now, and again when run() switches to moment_context. `resuming`
    // tells the two apart, and works because it lies outside the stack that run() overwrites.
    resuming = false;
    getcontext(&moment_context);
    if (resuming) {
        resuming = false;
        arrived_in_fiber(nullptr);
        return;
    }
    // Below this frame: what the calls made from here leave, harmless.
    stack_low = reinterpret_cast<char *>(
        ((uintptr_t)__builtin_frame_address(0) - 4096) & ~(uintptr_t)7);
    if (stack_low < stack)
        fail("the run's stack is too small");
    // The copies are not part of the run. (The stack holds the address
    // sanitizer's redzones: it goes unchecked; the arena and the objects
    // kept have none.)
    on = false;
    stack_then.resize((size_t)(stack + STACK - stack_low));
    sim::copy_unchecked(stack_then.data(), stack_low, stack_then.size());
    // Nothing may allocate from the arena between this copy and that of the bytes, or top and
    // contents would disagree.
    heap_then = heap;
    arena_then.resize(heap.top);
    memcpy(arena_then.data(), arena, heap.top);
    for (Kept &k : kept) {
        k.bytes.resize(k.size);
        memcpy(k.bytes.data(), k.at, k.size);
    }
    sim::fw_ram_take(ram_then);
    have = true;
    on = true;
}

}   // namespace fuzz::snap

// While a run is on, its allocations come from the arena; a block of the
// arena freed at any time goes back to it.
void *operator new(size_t n)
{
    if (fuzz::snap::on)
        return fuzz::snap::arena_alloc(n);
    // malloc(0) may return null, which would look like a failure here.
    if (void *p = malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n)
{
    return operator new(n);
}
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept
{
    return operator new(n, std::nothrow);
}
void operator delete(void *p) noexcept
{
    if (!p)
        return;
    // Judged by address and not by `on`, so a block may be freed in a run though made before it,
    // or the reverse.
    if (fuzz::snap::in_arena(p))
        fuzz::snap::arena_free(p);
    else
        free(p);
}
void operator delete[](void *p) noexcept
{
    operator delete(p);
}
void operator delete(void *p, size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void *p, size_t) noexcept
{
    operator delete(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    operator delete(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    operator delete(p);
}
