/*
 * Builds register values from live peripheral state at each read and stores only the scratch
 * words; inside() runs first in both directions and keeps the scratch index in range.
 */
#include "ports/sim/regwin.h"

namespace sim {

bool RegisterWindow::read(uint32_t offset, uint32_t *value, Time now) const
{
    *value = 0;
    if (!inside(offset))
        return false;
    switch (offset) {
    case ID:
        *value = ID_VALUE;
        break;
    // In 64 bits the product would overflow after about 18 minutes of virtual time.
    case COUNT:
        *value = (uint32_t)(((unsigned __int128)now * Beeper::CLOCK_HZ) / NS_PER_S);
        break;
    case STATUS: {
        const BeeperChange &b = beeper_.state();
        *value = (b.tone ? 1u : 0u) | (contrast_.enabled() ? 2u : 0u) |
                 (contrast_.clock() == ContrastPwm::PIXEL ? 4u : 0u) |
                 (uint32_t)contrast_.duty() << 8 | (b.duty & 0xFF) << 16;
        break;
    }
    // Offset 0x14 gives scratch word 1; the reserved 0x0C keeps the 0 set above.
    default:
        if (offset >= SCRATCH0)
            *value = scratch_[(offset - SCRATCH0) / 4];
        break;
    }
    return true;
}

bool RegisterWindow::write(uint32_t offset, uint32_t value)
{
    if (!inside(offset))
        return false;
    if (offset >= SCRATCH0)
        scratch_[(offset - SCRATCH0) / 4] = value;
    return true;
}

}   // namespace sim
