// Reading a container's header from a file and verifying it against a password. The fields
// themselves are read by the parser in header_fields.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "container/drm_header.h"
#include "container/header_fields.h"
#include "container/result_codes.h"
#include "platform/files.h"

namespace qmv {

// Reads up to 282,976 bytes from file's current position into header and gives the number read
// (fewer only at the end of the file), or -1 on a read error. The rest of a record that a short
// file does not fill keeps what it held.
std::int64_t ReadHeaderBytes(platform::File& file, DRMHeader& header);

// Reads the header from file, which stands at the container's start, and checks the magic and
// the seal for password. Afterwards the file stands at the payload's start, so a pipe's payload
// can be read from it next. A shorter file leaves the rest of the record as it was.
// DRM_ERROR_FAIL without a header, DRM_ERROR_INVALIDFILE when the file is not open or cannot be
// read, DRM_ERROR_INVALDHEADER without the magic, DRM_ERROR_INVALIDPASSWORD when the seal does
// not match, else DRM_OK. The number of header bytes the file gave goes to bytes_read when it
// is given (-1 when none could be read).
DRMStatus ReadDRMHeader(platform::File& file, DRMHeader* header, std::string_view password,
                        std::int64_t* bytes_read = nullptr);

// The same for the file at path, opened and closed within the call.
DRMStatus ReadDRMHeader(const std::string& path, DRMHeader* header, std::string_view password);

// True when a header read gave status from only bytes_read bytes of the file: a container (it has
// the magic) whose file ends inside its header. The zero-filled rest of the record cannot match
// the seal, so the status is DRM_ERROR_INVALIDPASSWORD, but the file is at fault, not the
// password.
bool IsHeaderCutShort(DRMStatus status, std::int64_t bytes_read);

// What the tools say of a file, after its path, when reading its header gave status from
// bytes_read bytes (-1 when none could be read): "is not a qmv container", "cannot be read", or
// for a seal that does not match, whether the header is cut short or the password does not open
// it. Empty for DRM_OK. qmvcrypt's own console lines for these statuses are its fixed texts.
std::string_view HeaderStatusText(DRMStatus status, std::int64_t bytes_read);

// The status's name, "UNKNOWN!" for a value that is none of the codes.
const char* GetDRMStatusName(std::int32_t status);

}  // namespace qmv
