// RotationRandom: the seeded generator behind the container identifier and the key tables. Its
// output sequence is part of the container format and must stay bit for bit as it is.
#pragma once

#include <array>
#include <cstdint>

namespace qmv {

class RotationRandom {
public:
    static constexpr int kSlots = 17;

    // Replaces the whole state from seed (a negative seed counts as its bit pattern).
    void SeedRandom(std::uint32_t seed);

    // Advances one step and gives a value in 0..maximum, or the step's whole output word when
    // maximum is 0xFFFFFFFF. An unseeded generator first seeds itself from the thread and clock.
    std::uint32_t NextRandom(std::uint32_t maximum) {
        if (!seeded_) {
            SeedAutomatically();
        }
        std::uint32_t z = Step();
        std::uint32_t range = maximum + 1;
        if (range == 0) {
            return z;
        }
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(z) * range) >> 32);
    }

    // The raw state, for tests of the seeding.
    const std::array<std::uint32_t, kSlots>& TableA() const { return table_a_; }
    const std::array<std::uint32_t, kSlots>& TableB() const { return table_b_; }
    int HeadIndex() const { return head_; }
    int LagIndex() const { return lag_; }

    // Fills the tables from seed without the warm-up steps that SeedRandom performs after it.
    void FillTables(std::uint32_t seed);

private:
    static std::uint32_t RotateRight(std::uint32_t value, int bits) {
        return (value >> bits) | (value << (32 - bits));
    }

    std::uint32_t Step() {
        std::uint32_t z = RotateRight(table_b_[head_], 13) + table_b_[lag_];
        std::uint32_t y = RotateRight(table_a_[head_], 5) + table_a_[lag_];
        table_a_[head_] = z;
        table_b_[head_] = y;
        head_ = head_ == 0 ? kSlots - 1 : head_ - 1;
        lag_ = lag_ == 0 ? kSlots - 1 : lag_ - 1;
        return z;
    }

    void SeedAutomatically();

    std::array<std::uint32_t, kSlots> table_a_{};
    std::array<std::uint32_t, kSlots> table_b_{};
    int head_ = 0;
    int lag_ = 10;
    bool seeded_ = false;
};

// The process's one shared generator. Every user seeds it right before its draws.
RotationRandom& SharedRotationRandom();

}  // namespace qmv
