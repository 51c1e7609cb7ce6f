/*
 * Turns a password into its digest text and its 32-bit check value. PasswordCheck wipes the texts
 * it gets from PasswordDigest; any other caller holds an unwiped string.
 */
#include "container/password_digest.h"

#include <array>

#include "common/zeroed_memory.h"
#include "container/crc32.h"

namespace qmv {

std::string PasswordDigest(std::string_view text) {
    std::array<std::uint8_t, 16> digest = PasswordDigestBytes(text);
    const WipeOnScopeExit wipe_digest(digest.data(), digest.size());
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (std::size_t i = 0; i < 16; ++i) {
        // High half first: byte 0x3A becomes "3a".
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::uint32_t PasswordCheck(std::string_view password) {
    // Both digest texts stand for the password: neither stays behind once the check is known.
    std::string once = PasswordDigest(password);
    // The second digest covers the 32 lowercase hex characters, not the 16 raw bytes.
    std::string twice = PasswordDigest(once);
    const std::uint32_t check = Crc32(twice.data(), twice.size());
    WipeString(once);
    WipeString(twice);
    return check;
}

}  // namespace qmv
