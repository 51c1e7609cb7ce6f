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

void RotationRandom::XorDrawsInto(std::uint8_t* bytes, std::size_t count) {
    if (!seeded_) {
        SeedAutomatically();
    }
    // The state is worked on in local copies, turned so that the head slot is local slot 16: a
    // run of 17 steps then touches the slots 16, 15, ..., 0 (the lag ten slots further round)
    // whatever the head was, and the unrolled run below works on fixed slots without a branch.
    // Local copies also keep the compiler from reloading the state after every byte, since a
    // store through a byte pointer might change any object whose address is known.
    const auto local_slot = [start = head_](int slot) {
        return (slot - start + 2 * kSlots - 1) % kSlots;
    };
    std::array<std::uint32_t, kSlots> table_a;
    std::array<std::uint32_t, kSlots> table_b;
    for (int slot = 0; slot < kSlots; ++slot) {
        table_a[static_cast<std::size_t>(local_slot(slot))] =
            table_a_[static_cast<std::size_t>(slot)];
        table_b[static_cast<std::size_t>(local_slot(slot))] =
            table_b_[static_cast<std::size_t>(slot)];
    }
    // One step at local head slot head; a draw of maximum 255 is the output word's top byte.
    const auto step = [&](std::size_t head, std::uint8_t& byte) {
        const std::size_t lag = (head + 10) % kSlots;
        const std::uint32_t output = RotateRight(table_b[head], 13) + table_b[lag];
        const std::uint32_t feedback = RotateRight(table_a[head], 5) + table_a[lag];
        table_a[head] = output;
        table_b[head] = feedback;
        byte ^= static_cast<std::uint8_t>(output >> 24);
    };
    std::size_t done = 0;
    for (; count - done >= kSlots; done += kSlots) {
#pragma GCC unroll 17
        for (std::size_t s = 0; s < kSlots; ++s) {
            step(kSlots - 1 - s, bytes[done + s]);
        }
    }
    for (std::size_t s = 0; done + s < count; ++s) {
        step(kSlots - 1 - s, bytes[done + s]);
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        table_a_[static_cast<std::size_t>(slot)] =
            table_a[static_cast<std::size_t>(local_slot(slot))];
        table_b_[static_cast<std::size_t>(slot)] =
            table_b[static_cast<std::size_t>(local_slot(slot))];
    }
    head_ = static_cast<int>((static_cast<std::size_t>(head_) + kSlots - count % kSlots) % kSlots);
    lag_ = (head_ + 10) % kSlots;
}

void RotationRandom::SeedAutomatically() {
    seeded_ = true;
    SeedRandom(automatic_seed_);
}

}  // namespace qmv
