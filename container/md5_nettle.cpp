// The MD5 digest of the password's texts, from libnettle, which is small to load at the start of
// every run.
#include <nettle/md5.h>

#include <array>

#include "common/zeroed_memory.h"
#include "container/password_digest.h"

namespace qmv {

std::array<std::uint8_t, 16> PasswordDigestBytes(std::string_view text) {
    // The context holds the text's last partial block: it is wiped with the digest's state.
    md5_ctx context{};
    const WipeOnScopeExit wipe_context(&context, sizeof context);
    md5_init(&context);
    md5_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::array<std::uint8_t, 16> bytes{};
    static_assert(MD5_DIGEST_SIZE == 16);
    md5_digest(&context, bytes.size(), bytes.data());
    return bytes;
}

}  // namespace qmv
