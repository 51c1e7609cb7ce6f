// The keystream of a password: two key tables of pseudo-random lengths, filled from RotationRandom
// seeded with parts of the password's MD5 digest. Payload byte p is XORed with
// KeyTable1[p mod KeyLength1] XOR KeyTable2[p mod KeyLength2].
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/zeroed_memory.h"

namespace qmv {

class RotationRandom;

// The shortest lengths of the two key tables; a draw of 0..65535 is added to each. Together with
// the nine seedings from the digest they fix the keystream of every container, so they are part
// of the format and never change. Two lengths that are rarely in a simple ratio make the
// keystream repeat only after lcm(KeyLength1, KeyLength2) bytes.
inline constexpr std::uint32_t kKeyLength1Base = 67231;
inline constexpr std::uint32_t kKeyLength2Base = 47753;
// The table passes: each XORs one draw into every key-table byte, seeded with one of the eight
// little-endian 16-bit words of the digest.
inline constexpr std::size_t kTablePasses = 8;

// The key material of one password: both tables in one block, KeyTable2 right behind KeyTable1.
// The block is overwritten with zeros when it is freed.
struct CryptionBuffer {
    std::uint32_t key_length1 = 0;
    std::uint32_t key_length2 = 0;
    WipedBytes tables;

    const std::uint8_t* KeyTable1() const { return tables.get(); }
    const std::uint8_t* KeyTable2() const { return tables.get() + key_length1; }
};

// The seed of the two length draws: digest bytes 2, 3 and 4 read as signed bytes. Signed, not
// unsigned: the format was first written that way, and every container's key lengths follow it.
std::uint32_t LengthSeed(const std::uint8_t digest[16]);

// Builds the cryption buffer of password, drawing from random; empty when memory runs out. The
// password's digest is wiped before it returns.
std::optional<CryptionBuffer> BuildCryptionBuffer(std::string_view password,
                                                  RotationRandom& random);

// XORs length bytes of chunk in place with the keystream from payload position on. Applying it
// twice at the same position restores the bytes; chunks may be split anywhere.
void ApplyKeystream(std::uint8_t* chunk, std::int64_t position, const CryptionBuffer& buffer,
                    std::size_t length);

}  // namespace qmv
