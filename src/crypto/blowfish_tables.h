#pragma once
// The published initial Blowfish tables, copied into every new cipher before its key schedule.

#include <cstdint>

namespace lorvessan {

extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

}  // namespace lorvessan
