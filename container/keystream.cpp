/*
 * Derives two key tables from a password's digest and XORs payload bytes with both.
 * BuildCryptionBuffer draws the table lengths first, since they set the size of the block that the
 * passes then fill. ApplyKeystream only reads that block and keeps no position of its own, so its
 * caller must pass the right one for every chunk.
 */
#include "container/keystream.h"

#include <algorithm>

#include "common/widest_vectors.h"
#include "container/password_digest.h"
#include "container/rotation_random.h"

namespace qmv {
namespace {

std::int32_t Signed(std::uint8_t byte) {
    return static_cast<std::int8_t>(byte);
}

// Kept out of line with restrict pointers so that the compiler turns it into wide vector code.
QMV_VECTOR_BODY void XorSegmentBody(std::uint8_t* __restrict chunk,
                                    const std::uint8_t* __restrict table1,
                                    const std::uint8_t* __restrict table2, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        chunk[i] ^= table1[i] ^ table2[i];
    }
}
QMV_VECTOR_FUNCTION(QMV_CHUNK, XorSegment,
                    (std::uint8_t* __restrict chunk, const std::uint8_t* __restrict table1,
                     const std::uint8_t* __restrict table2, std::size_t length),
                    (chunk, table1, table2, length))

}  // namespace

std::uint32_t LengthSeed(const std::uint8_t digest[16]) {
    // Multiplying avoids shifting a negative value. Bytes 01, FF, 00 give 1 - 256 + 0 = -255,
    // which is returned as 0xFFFFFF01.
    std::int32_t seed = Signed(digest[2]) + Signed(digest[3]) * 256 + Signed(digest[4]) * 65536;
    return static_cast<std::uint32_t>(seed);
}

std::optional<CryptionBuffer> BuildCryptionBuffer(std::string_view password,
                                                  RotationRandom& random) {
    std::array<std::uint8_t, 16> digest = PasswordDigestBytes(password);
    const WipeOnScopeExit wipe_digest(digest.data(), digest.size());
    CryptionBuffer buffer;
    random.SeedRandom(LengthSeed(digest.data()));
    // The order of the two draws is part of the format: swapped, they would give other lengths.
    // This one lies in 67231..132766.
    buffer.key_length1 = random.NextRandom(65535) + kKeyLength1Base;
    buffer.key_length2 = random.NextRandom(65535) + kKeyLength2Base;

    const std::size_t table_area = std::size_t{buffer.key_length1} + buffer.key_length2;
    buffer.tables = AllocateWipedBytes(table_area);
    if (!buffer.tables) {
        return std::nullopt;
    }
    static_assert(kTablePasses == RotationRandom::kLanes, "one generator lane for each pass");
    std::array<std::uint32_t, kTablePasses> pass_seeds;
    for (std::size_t pass = 0; pass < kTablePasses; ++pass) {
        // Low byte first: digest bytes 34 12 (hex) give the seed 0x1234.
        pass_seeds[pass] = digest[2 * pass] + 256u * digest[2 * pass + 1];
    }
    random.XorDrawsOfSeedsInto(pass_seeds, buffer.tables.get(), table_area);
    return buffer;
}

// The buffer must be a built one: in a default one both lengths are 0, and the remainders would
// divide by zero.
void ApplyKeystream(std::uint8_t* chunk, std::int64_t position, const CryptionBuffer& buffer,
                    std::size_t length) {
    // Payload positions are never negative; the remainders are taken on the full 64-bit value.
    // Segments reach past the end of neither table, so that no index wraps inside one.
    auto at = static_cast<std::uint64_t>(position);
    while (length > 0) {
        const auto offset1 = static_cast<std::size_t>(at % buffer.key_length1);
        const auto offset2 = static_cast<std::size_t>(at % buffer.key_length2);
        // With lengths 70000 and 50000, 100 bytes at position 49990 split into 10, up to the
        // second table's end, and 90 from its start. An offset is below its length, so a segment
        // is never empty.
        const std::size_t segment =
            std::min({length, buffer.key_length1 - offset1, buffer.key_length2 - offset2});
        XorSegment(chunk, buffer.KeyTable1() + offset1, buffer.KeyTable2() + offset2, segment);
        chunk += segment;
        at += segment;
        length -= segment;
    }
}

}  // namespace qmv
