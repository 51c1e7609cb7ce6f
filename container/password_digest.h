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

// Overwrites size bytes at data with zeros in a way the compiler does not leave out: for
// passwords and digests once they have served.
void WipeSecret(void* data, std::size_t size);
void WipeSecret(std::string& text);

}  // namespace qmv
