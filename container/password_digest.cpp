#include "container/password_digest.h"

// libmd's MD5: a few hundred bytes of code that start at once, where a general crypto library
// spends milliseconds of every run setting itself up for a digest of 32 bytes.
#include <md5.h>

#include <array>

#include "container/crc32.h"

namespace qmv {

std::array<std::uint8_t, 16> PasswordDigestBytes(std::string_view text) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::array<std::uint8_t, MD5_DIGEST_LENGTH> digest{};
    MD5Final(digest.data(), &context);
    return digest;
}

std::string PasswordDigest(std::string_view text) {
    const std::array<std::uint8_t, 16> digest = PasswordDigestBytes(text);
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (std::size_t i = 0; i < 16; ++i) {
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::uint32_t PasswordCheck(std::string_view password) {
    std::string twice = PasswordDigest(PasswordDigest(password));
    return Crc32(twice.data(), twice.size());
}

}  // namespace qmv
