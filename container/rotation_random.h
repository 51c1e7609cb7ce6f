// RotationRandom: the seeded generator behind the container identifier and the key tables. Its
// output sequence is part of the container format and must stay bit for bit as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qmv {

class RotationRandom {
public:
    static constexpr int kSlots = 17;

    // automatic_seed is the seed of the first use of a generator that nobody has seeded. Every
    // user of the system seeds right before drawing, so no output depends on it; the run driver
    // gives one that varies between runs (the thread and the tick count).
    explicit RotationRandom(std::uint32_t automatic_seed = 0) : automatic_seed_(automatic_seed) {}

    // Replaces the whole state from seed (a negative seed counts as its bit pattern).
    void SeedRandom(std::uint32_t seed);

    // Advances one step and gives a value in 0..maximum, or the step's whole output word when
    // maximum is 0xFFFFFFFF. An unseeded generator first seeds itself with its automatic seed.
    std::uint32_t NextRandom(std::uint32_t maximum) {
        if (!seeded_) {
            SeedAutomatically();
        }
        const std::uint32_t output = Step();
        const std::uint32_t range = maximum + 1;
        if (range == 0) {
            return output;
        }
        // The upper half of output × range: one step per draw, no rejection, no division.
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(output) * range) >> 32);
    }

    // XORs each of the count bytes, in order, with a draw of maximum 255: the same bytes as
    // bytes[i] ^= NextRandom(255) for every i, for the key tables' millions of draws.
    void XorDrawsInto(std::uint8_t* bytes, std::size_t count);

    // The number of generators that XorDrawsOfSeedsInto runs side by side.
    static constexpr std::size_t kLanes = 8;

    // The same bytes as SeedRandom(seed) followed by XorDrawsInto(bytes, count) for each of the
    // seeds in turn, and the generator left as the last of them leaves it. The generators of the
    // seeds are independent of each other, so they run side by side in vector lanes and the
    // bytes are gone over once instead of kLanes times: the key tables are built this way.
    void XorDrawsOfSeedsInto(const std::array<std::uint32_t, kLanes>& seeds, std::uint8_t* bytes,
                             std::size_t count);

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

    // One step of the two lagged tables; the rotations (13 and 5) and the lag of 10 slots out
    // of 17 are the format's own and fix every key table, so they never change.
    std::uint32_t Step() {
        const std::uint32_t output = RotateRight(table_b_[head_], 13) + table_b_[lag_];
        const std::uint32_t feedback = RotateRight(table_a_[head_], 5) + table_a_[lag_];
        table_a_[head_] = output;
        table_b_[head_] = feedback;
        head_ = head_ == 0 ? kSlots - 1 : head_ - 1;
        lag_ = lag_ == 0 ? kSlots - 1 : lag_ - 1;
        return output;
    }

    void SeedAutomatically();

    // Where slot stands in the local copies of XorDrawsInto for a generator whose head is head.
    static int LocalSlot(int head, int slot);
    // Moves the head and the lag on by count steps.
    void MoveHeadOn(std::size_t count);

    std::uint32_t automatic_seed_;
    std::array<std::uint32_t, kSlots> table_a_{};
    std::array<std::uint32_t, kSlots> table_b_{};
    int head_ = 0;
    int lag_ = 10;
    bool seeded_ = false;
};

}  // namespace qmv
