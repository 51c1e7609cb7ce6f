#include "container/password_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "common/zeroed_memory.h"
#include "container/crc32.h"

namespace qmv {

std::array<std::uint8_t, 16> PasswordDigestBytes(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    const WipeOnScopeExit wipe_digest(digest.data(), digest.size());
    unsigned int size = 0;
    // The digest is the built-in MD5 whatever the system's OpenSSL configuration says, so the
    // configuration file is not read, nor are the legacy name tables of all ciphers and digests
    // built: together they cost more than a small run's whole work. Once OpenSSL is set up, later
    // calls return at once.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_NO_ADD_ALL_DIGESTS,
                        nullptr);
    // One-shot EVP MD5 cannot fail for the built-in digest short of memory exhaustion; a failure
    // leaves the zero digest, which opens nothing that was sealed with the real one.
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr);
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return bytes;
}

std::string PasswordDigest(std::string_view text) {
    std::array<std::uint8_t, 16> digest = PasswordDigestBytes(text);
    const WipeOnScopeExit wipe_digest(digest.data(), digest.size());
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (std::size_t i = 0; i < 16; ++i) {
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::uint32_t PasswordCheck(std::string_view password) {
    // Both digest texts stand for the password: neither stays behind once the check is known.
    std::string once = PasswordDigest(password);
    std::string twice = PasswordDigest(once);
    const std::uint32_t check = Crc32(twice.data(), twice.size());
    WipeString(once);
    WipeString(twice);
    return check;
}

}  // namespace qmv
