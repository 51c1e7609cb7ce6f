// The MD5 digest of the password's texts, from Windows' own cryptography (CNG).
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "container/password_digest.h"

namespace qmv {
namespace {

// Every Windows has MD5 in CNG; a system without it cannot run the tool at all, and a digest
// made up in its place would open no container.
[[noreturn]] void NoDigest() {
    std::fputs("MD5 is not available from the system's cryptography (CNG)\n", stderr);
    std::abort();
}

}  // namespace

std::array<std::uint8_t, 16> PasswordDigestBytes(std::string_view text) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
        NoDigest();
    }
    // The hash object holds the text's last partial block in memory of its own, which CNG wipes
    // when the object is destroyed.
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::array<std::uint8_t, 16> bytes{};
    const bool done =
        BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
        BCRYPT_SUCCESS(BCryptHashData(hash,
                                      reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                                      static_cast<ULONG>(text.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, bytes.data(), static_cast<ULONG>(bytes.size()), 0));
    if (hash != nullptr) {
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done) {
        NoDigest();
    }
    return bytes;
}

}  // namespace qmv
