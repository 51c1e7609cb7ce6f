// What qmvinfo tells of a container: the header's fields as read from the file, without
// decrypting anything, and their text and JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "container/drm_header.h"
#include "container/header_fields.h"

namespace qmv {

// What a password given to qmvinfo did to a container's seal.
enum class PasswordVerdict {
    kNotTried,    // no password was given, or the header could not be read
    kOpens,       // the seal opens for it
    kDoesNotOpen  // the seal stays shut
};

struct ContainerReport {
    std::string path;
    std::string error;  // why the header could not be read; empty when it was
    HeaderFields fields;
    std::int64_t payload_size = 0;
    PasswordVerdict password = PasswordVerdict::kNotTried;
};

// Reads the header of the container at path into header and reports its fields; with a
// password's check value (PasswordCheck), also whether its seal opens for that password.
ContainerReport InspectContainer(const std::string& path,
                                 std::optional<std::uint32_t> password_check, DRMHeader& header);

// Whole seconds as h:mm:ss (negative lengths with a leading '-').
std::string FormatDuration(std::int64_t seconds);

// The report as indented lines for a person; control characters in stored texts show as '?'.
std::string FormatReportText(const ContainerReport& report);

// The report as one line of JSON.
std::string FormatReportJson(const ContainerReport& report);

}  // namespace qmv
