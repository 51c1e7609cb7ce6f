// The one parser of a header record's fields: it works on the record's bytes in memory, so the
// header reader, qmvinfo's report, tests and fuzz targets all read fields the same way, and none
// of them needs a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/drm_header.h"
#include "container/result_codes.h"

namespace qmv {

// Every field a header record stores, as read from its bytes; texts converted to single-byte
// text. Nothing is checked here: CheckDRMHeader says whether the record is intact.
struct HeaderFields {
    std::uint32_t magic = 0;
    std::int32_t header_size = 0;
    std::int32_t version = 0;
    std::uint64_t file_id = 0;
    std::string file_name;
    std::string title;
    std::string album;
    std::string interpreter;
    std::string comment;
    std::int64_t media_length = 0;
    std::int32_t creation_date = 0;
    std::int32_t reserved_a = 0;
    std::int32_t reserved_b = 0;
    bool cover = false;  // CoverPresent is 1 and CoverTag reads "RBCY"
    std::uint32_t seal = 0;
};

// Reads every field of header by its fixed offset.
HeaderFields ParseHeaderFields(const DRMHeader& header);

// True when the record starts with the magic "XMED".
bool HasHeaderMagic(const DRMHeader& header);

// The magic and seal check of a header in memory: DRM_OK, DRM_ERROR_INVALDHEADER without the
// magic, DRM_ERROR_INVALIDPASSWORD when the seal does not match password.
DRMStatus CheckDRMHeader(const DRMHeader& header, std::string_view password);
// The same with the password's check value (PasswordCheck), for callers that keep only that.
DRMStatus CheckDRMHeader(const DRMHeader& header, std::uint32_t password_check);

// The text stored in the UTF-16 field of field_units units at offset, up to its first zero unit
// and never past the field.
std::string GetHeaderText(const DRMHeader& header, std::size_t offset, std::size_t field_units);

// The stored FileName as text, up to its first zero unit and never past its 260 units; empty
// without a header.
std::string GetHeaderFileName(const DRMHeader* header);

}  // namespace qmv
