#include "container/rotation_random.h"

#include "platform/clock.h"

namespace qmv {

void RotationRandom::FillTables(std::uint32_t seed) {
    std::uint32_t x = seed;
    for (int k = 0; k < kSlots; ++k) {
        x = 1 - x * 1403630843u;
        table_b_[k] = x;
        x = 1 - x * 1403630843u;
        table_a_[k] = x;
    }
    head_ = 0;
    lag_ = 10;
}

void RotationRandom::SeedRandom(std::uint32_t seed) {
    if (!seeded_) {
        SeedAutomatically();
    }
    FillTables(seed);
    for (int i = 0; i < 31; ++i) {
        Step();
    }
}

void RotationRandom::SeedAutomatically() {
    seeded_ = true;
    SeedRandom(platform::CurrentThreadId() ^ platform::SystemClock().TickCount());
}

RotationRandom& SharedRotationRandom() {
    static RotationRandom generator;
    return generator;
}

}  // namespace qmv
