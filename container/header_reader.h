// Reading a container's header back and verifying it against a password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/drm_header.h"
#include "container/result_codes.h"

namespace qmv {

// Reads the first 282,976 bytes of the file at path into header and checks the magic and the
// seal for password. A shorter file leaves the rest of the record as it was. DRM_ERROR_FAIL
// without a header, DRM_ERROR_INVALIDFILE when the file cannot be opened, DRM_ERROR_INVALDHEADER
// without the magic, DRM_ERROR_INVALIDPASSWORD when the seal does not match, else DRM_OK.
DRMStatus ReadDRMHeader(const std::string& path, DRMHeader* header, std::string_view password);

// The magic and seal check of a header already in memory: DRM_OK, DRM_ERROR_INVALDHEADER or
// DRM_ERROR_INVALIDPASSWORD.
DRMStatus CheckDRMHeader(const DRMHeader& header, std::string_view password);

// The status's name, "UNKNOWN!" for a value that is none of the codes.
const char* GetDRMStatusName(std::int32_t status);

// The text stored in the UTF-16 field of field_units units at offset, up to its first zero unit
// and never past the field.
std::string GetHeaderText(const DRMHeader& header, std::size_t offset, std::size_t field_units);

// The stored FileName as text, up to its first zero unit and never past its 260 units; empty
// without a header.
std::string GetHeaderFileName(const DRMHeader* header);

}  // namespace qmv
