#include "container/rotation_random.h"

namespace qmv {

// The fill's multiplier and the 31 warm-up steps are the format's constants: a container's key
// tables come out of this sequence, so they must stay as they are. (x := 1 - x * 1403630843 is
// the same as x := x * 2891336453 + 1 modulo 2^32.)
constexpr std::uint32_t kFillMultiplier = 1403630843u;
constexpr int kWarmUpSteps = 31;

void RotationRandom::FillTables(std::uint32_t seed) {
    std::uint32_t value = seed;
    for (int k = 0; k < kSlots; ++k) {
        value = 1 - value * kFillMultiplier;
        table_b_[k] = value;
        value = 1 - value * kFillMultiplier;
        table_a_[k] = value;
    }
    head_ = 0;
    lag_ = 10;
}

void RotationRandom::SeedRandom(std::uint32_t seed) {
    if (!seeded_) {
        SeedAutomatically();
    }
    FillTables(seed);
    for (int i = 0; i < kWarmUpSteps; ++i) {
        Step();
    }
}

void RotationRandom::SeedAutomatically() {
    seeded_ = true;
    SeedRandom(automatic_seed_);
}

}  // namespace qmv
