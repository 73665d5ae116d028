// The simulator's clock unit, shared by the board models and the script
// runner.
#pragma once

#include <cstdint>

namespace sim {

using Time = uint64_t;   // virtual nanoseconds since the simulator started
constexpr Time NEVER = UINT64_MAX;
constexpr uint64_t NS_PER_S = 1000000000ULL;
constexpr uint64_t NS_PER_MS = 1000000ULL;

}   // namespace sim
