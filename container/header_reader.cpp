#include "container/header_reader.h"

#include "common/byte_order.h"
#include "container/diagnostics.h"
#include "container/header_seal.h"
#include "platform/files.h"
#include "platform/text_conversion.h"

namespace qmv {

DRMStatus CheckDRMHeader(const DRMHeader& header, std::string_view password) {
    if (LoadLE32(&header.bytes[kMagicOffset]) != kHeaderMagic) {
        return DRM_ERROR_INVALDHEADER;
    }
    if (HeaderSealValue(header, password) != LoadLE32(&header.bytes[kSealOffset])) {
        return DRM_ERROR_INVALIDPASSWORD;
    }
    return DRM_OK;
}

DRMStatus ReadDRMHeader(const std::string& path, DRMHeader* header, std::string_view password) {
    DRMStatus status = DRM_ERROR_FAIL;
    if (header != nullptr) {
        platform::File file = platform::File::OpenForReading(path);
        if (!file.IsOpen()) {
            status = DRM_ERROR_INVALIDFILE;
        } else if (file.Read(header->bytes.data(), kHeaderSize) < 0) {
            // A read error counts as a file that cannot be read.
            status = DRM_ERROR_INVALIDFILE;
        } else {
            status = CheckDRMHeader(*header, password);
        }
    }
    if (status != DRM_OK) {
        LogWarning("WARN: ReadDRMHeader for file '" + path + "' failed with error " +
                   GetDRMStatusName(status));
    }
    return status;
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

std::string GetHeaderText(const DRMHeader& header, std::size_t offset, std::size_t field_units) {
    std::u16string units;
    for (std::size_t i = 0; i < field_units; ++i) {
        const std::uint8_t* at = &header.bytes[offset + 2 * i];
        auto unit = static_cast<char16_t>(LoadLE16(at));
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return platform::Utf16ToAnsi(units);
}

std::string GetHeaderFileName(const DRMHeader* header) {
    return header == nullptr ? std::string()
                             : GetHeaderText(*header, kFileNameOffset, kFileNameUnits);
}

}  // namespace qmv
