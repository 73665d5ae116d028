// Starting a run again from a moment of an earlier one, for inputs that all
// begin the same way (power-on up to the first prompt). The run goes on a
// stack of its own, and what it allocates comes from an arena; at the
// moment, the stack, the arena, the firmware's RAM and the objects named to
// it are copied, and each later start copies them back and carries on from
// there, as the earlier run did.
#pragma once

#include <cstddef>

namespace fuzz::snap {

// An object at a fixed place whose bytes belong to the state (the machine,
// the driver). At most a few.
void keep(void *at, size_t size);

// Runs `body(arg)` on the run's stack, its allocations in the arena, and
// returns when it returns. With a moment taken, carries on from the moment
// instead (the objects kept get the bytes they had then; `body` is not
// called again, the one that took the moment goes on).
void run(void (*body)(void *), void *arg);

// Takes the moment, in the run, once; after that, at every start from it,
// returns again here.
void moment();

bool taken();

// Forgets the moment (the next run takes a new one).
void forget();

// False where a start from a moment cannot be exact: the address
// sanitizer keeps locals off the stack (use-after-return detection).
bool possible();

}   // namespace fuzz::snap
