// The password's MD5 digest as text, and the 32-bit check value that the header seal mixes in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qmv {

// The 16 bytes of the MD5 digest of text's bytes.
std::array<std::uint8_t, 16> PasswordDigestBytes(std::string_view text);

// The MD5 digest of text's bytes as 32 lower-case hexadecimal characters, byte 0 first.
std::string PasswordDigest(std::string_view text);

// CRC-32 of the password's digest text's digest text: CRC-32(PasswordDigest(PasswordDigest(p))).
std::uint32_t PasswordCheck(std::string_view password);

}  // namespace qmv
