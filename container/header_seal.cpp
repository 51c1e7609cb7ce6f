/*
 * Combines a header's checksum with a password's check value into one word, and stores it in the
 * record.
 */
#include "container/header_seal.h"

#include "common/byte_order.h"
#include "container/crc32.h"
#include "container/password_digest.h"

namespace qmv {

std::uint32_t HeaderSealValue(const DRMHeader& header, std::string_view password) {
    return HeaderSealValue(header, PasswordCheck(password));
}

std::uint32_t HeaderSealValue(const DRMHeader& header, std::uint32_t password_check) {
    return Crc32(header.bytes.data(), kSealOffset) ^ password_check;
}

void HeaderSeal(DRMHeader* header, std::string_view password) {
    if (header == nullptr) {
        return;
    }
    // The checksum stops before this word, so sealing again with the same password gives the same
    // value.
    StoreLE32(&header->bytes[kSealOffset], HeaderSealValue(*header, password));
}

}  // namespace qmv
