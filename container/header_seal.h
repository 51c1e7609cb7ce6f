// The header seal: CRC-32 of the header's first 282,972 bytes XOR the password's check value.
// One word that both detects a damaged header and verifies the password.
#pragma once

#include <cstdint>
#include <string_view>

#include "container/drm_header.h"

namespace qmv {

// The seal value of header for password; the stored Seal word itself is not covered.
std::uint32_t HeaderSealValue(const DRMHeader& header, std::string_view password);
// The same for a password's check value (PasswordCheck), when the password itself is gone.
std::uint32_t HeaderSealValue(const DRMHeader& header, std::uint32_t password_check);

// Computes the seal and stores it in the header's last word. Must be the header's last change.
// Does nothing without a header.
void HeaderSeal(DRMHeader* header, std::string_view password);

}  // namespace qmv
