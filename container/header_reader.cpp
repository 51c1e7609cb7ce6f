/*
 * Fetches a header record from a file, hands it to CheckDRMHeader and puts the outcome into words.
 * The byte count travels beside the status, because the status alone cannot tell a truncated
 * container from a wrong password. Callers pass both on to HeaderStatusText.
 */
#include "container/header_reader.h"

namespace qmv {

std::int64_t ReadHeaderBytes(platform::File& file, DRMHeader& header) {
    return file.Read(header.bytes.data(), kHeaderSize);
}

DRMStatus ReadDRMHeader(platform::File& file, DRMHeader* header, std::string_view password,
                        std::int64_t* bytes_read) {
    if (header == nullptr) {
        return DRM_ERROR_FAIL;
    }
    // A file that is not open takes the same -1 as a failed read, so one test below covers both.
    const std::int64_t read = file.IsOpen() ? ReadHeaderBytes(file, *header) : -1;
    if (bytes_read != nullptr) {
        *bytes_read = read;
    }
    // A read error counts as a file that cannot be read, like one that cannot be opened.
    if (read < 0) {
        return DRM_ERROR_INVALIDFILE;
    }
    // A short read still goes through the check, over whatever the record held beyond the bytes
    // read.
    return CheckDRMHeader(*header, password);
}

bool IsHeaderCutShort(DRMStatus status, std::int64_t bytes_read) {
    // A count of 1000 with this status means cut short; -1 does not, as nothing was read.
    return status == DRM_ERROR_INVALIDPASSWORD && bytes_read >= 0 &&
           bytes_read < static_cast<std::int64_t>(kHeaderSize);
}

std::string_view HeaderStatusText(DRMStatus status, std::int64_t bytes_read) {
    switch (status) {
        case DRM_OK:
            return {};
        case DRM_ERROR_INVALDHEADER:
            return "is not a qmv container";
        case DRM_ERROR_INVALIDPASSWORD:
            return IsHeaderCutShort(status, bytes_read)
                       ? "is a truncated qmv container: its header is incomplete"
                       : "the password does not open it, or its header is damaged";
        case DRM_ERROR_INVALIDFILE:
            return "cannot be read";
        default:
            return "cannot be opened: out of memory";
    }
}

DRMStatus ReadDRMHeader(const std::string& path, DRMHeader* header, std::string_view password) {
    if (header == nullptr) {
        return DRM_ERROR_FAIL;
    }
    // A failed open needs no test here: the other overload's IsOpen check turns it into
    // DRM_ERROR_INVALIDFILE.
    platform::File file = platform::File::OpenForReading(path);
    return ReadDRMHeader(file, header, password);
}

const char* GetDRMStatusName(std::int32_t status) {
    switch (status) {
        case DRM_OK:
            return "DRM_OK";
        case DRM_ERROR_INVALIDFILE:
            return "DRM_ERROR_INVALIDFILE";
        case DRM_ERROR_INVALDHEADER:
            return "DRM_ERROR_INVALDHEADER";
        case DRM_ERROR_INVALIDPASSWORD:
            return "DRM_ERROR_INVALIDPASSWORD";
        case DRM_ERROR_FAIL:
            return "DRM_ERROR_FAIL";
        default:
            return "UNKNOWN!";
    }
}

}  // namespace qmv
