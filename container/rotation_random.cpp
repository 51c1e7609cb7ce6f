#include "container/rotation_random.h"

#include <cstring>

#include "common/widest_vectors.h"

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

// The state is worked on in local copies, turned so that the head slot is local slot 16: a run of
// 17 steps then touches the slots 16, 15, ..., 0 (the lag ten slots further round) whatever the
// head was, and the unrolled runs below work on fixed slots without a branch. Local copies also
// keep the compiler from reloading the state after every byte, since a store through a byte
// pointer might change any object whose address is known.
int RotationRandom::LocalSlot(int head, int slot) {
    return (slot - head + 2 * kSlots - 1) % kSlots;
}

void RotationRandom::MoveHeadOn(std::size_t count) {
    head_ = static_cast<int>((static_cast<std::size_t>(head_) + kSlots - count % kSlots) % kSlots);
    lag_ = (head_ + 10) % kSlots;
}

void RotationRandom::XorDrawsInto(std::uint8_t* bytes, std::size_t count) {
    if (!seeded_) {
        SeedAutomatically();
    }
    std::array<std::uint32_t, kSlots> table_a;
    std::array<std::uint32_t, kSlots> table_b;
    for (int slot = 0; slot < kSlots; ++slot) {
        const auto local = static_cast<std::size_t>(LocalSlot(head_, slot));
        table_a[local] = table_a_[static_cast<std::size_t>(slot)];
        table_b[local] = table_b_[static_cast<std::size_t>(slot)];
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
        const auto local = static_cast<std::size_t>(LocalSlot(head_, slot));
        table_a_[static_cast<std::size_t>(slot)] = table_a[local];
        table_b_[static_cast<std::size_t>(slot)] = table_b[local];
    }
    MoveHeadOn(count);
}

namespace {

// One state slot of every lane's generator.
using LaneSlots = std::array<std::uint32_t, RotationRandom::kLanes>;
using LaneTable = std::array<LaneSlots, RotationRandom::kSlots>;

using Lanes = std::uint32_t __attribute__((vector_size(sizeof(LaneSlots))));
constexpr auto kLaneSlots = static_cast<std::size_t>(RotationRandom::kSlots);

// One step of every lane at local head slot head (as in XorDrawsInto): the top byte of the XOR of
// the lanes' output words, which is the XOR of their draws of maximum 255.
[[gnu::always_inline]] inline std::uint8_t StepLanes(Lanes* table_a, Lanes* table_b,
                                                     std::size_t head) {
    const std::size_t lag = (head + 10) % kLaneSlots;
    const Lanes output = ((table_b[head] >> 13) | (table_b[head] << 19)) + table_b[lag];
    const Lanes feedback = ((table_a[head] >> 5) | (table_a[head] << 27)) + table_a[lag];
    table_a[head] = output;
    table_b[head] = feedback;
    Lanes folded = output ^ __builtin_shufflevector(output, output, 4, 5, 6, 7, 0, 1, 2, 3);
    folded ^= __builtin_shufflevector(folded, folded, 2, 3, 0, 1, 6, 7, 4, 5);
    folded ^= __builtin_shufflevector(folded, folded, 1, 0, 3, 2, 5, 4, 7, 6);
    return static_cast<std::uint8_t>(folded[0] >> 24);
}

// The steps of XorDrawsInto on all lanes at once, on tables in local order (the head at local
// slot 16).
QMV_VECTOR_BODY void XorLaneDrawsBody(LaneTable& lane_table_a, LaneTable& lane_table_b,
                                      std::uint8_t* bytes, std::size_t count) {
    Lanes table_a[kLaneSlots];
    Lanes table_b[kLaneSlots];
    for (std::size_t slot = 0; slot < kLaneSlots; ++slot) {
        std::memcpy(&table_a[slot], lane_table_a[slot].data(), sizeof(Lanes));
        std::memcpy(&table_b[slot], lane_table_b[slot].data(), sizeof(Lanes));
    }
    std::size_t done = 0;
    for (; count - done >= kLaneSlots; done += kLaneSlots) {
#pragma GCC unroll 17
        for (std::size_t s = 0; s < kLaneSlots; ++s) {
            bytes[done + s] ^= StepLanes(table_a, table_b, kLaneSlots - 1 - s);
        }
    }
    for (std::size_t s = 0; done + s < count; ++s) {
        bytes[done + s] ^= StepLanes(table_a, table_b, kLaneSlots - 1 - s);
    }
    for (std::size_t slot = 0; slot < kLaneSlots; ++slot) {
        std::memcpy(lane_table_a[slot].data(), &table_a[slot], sizeof(Lanes));
        std::memcpy(lane_table_b[slot].data(), &table_b[slot], sizeof(Lanes));
    }
}
QMV_VECTOR_FUNCTION(QMV_WIDEST, XorLaneDraws,
                    (LaneTable & lane_table_a, LaneTable& lane_table_b, std::uint8_t* bytes,
                     std::size_t count),
                    (lane_table_a, lane_table_b, bytes, count))

}  // namespace

void RotationRandom::XorDrawsOfSeedsInto(const std::array<std::uint32_t, kLanes>& seeds,
                                         std::uint8_t* bytes, std::size_t count) {
    // Every seeding ends on the same head, so the lanes step in lockstep. This generator is
    // seeded last with the last seed and then takes that lane's state.
    LaneTable table_a;
    LaneTable table_b;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        SeedRandom(seeds[lane]);
        for (int slot = 0; slot < kSlots; ++slot) {
            const auto local = static_cast<std::size_t>(LocalSlot(head_, slot));
            table_a[local][lane] = table_a_[static_cast<std::size_t>(slot)];
            table_b[local][lane] = table_b_[static_cast<std::size_t>(slot)];
        }
    }
    XorLaneDraws(table_a, table_b, bytes, count);
    for (int slot = 0; slot < kSlots; ++slot) {
        const auto local = static_cast<std::size_t>(LocalSlot(head_, slot));
        table_a_[static_cast<std::size_t>(slot)] = table_a[local][kLanes - 1];
        table_b_[static_cast<std::size_t>(slot)] = table_b[local][kLanes - 1];
    }
    MoveHeadOn(count);
}

void RotationRandom::SeedAutomatically() {
    seeded_ = true;
    SeedRandom(automatic_seed_);
}

}  // namespace qmv
