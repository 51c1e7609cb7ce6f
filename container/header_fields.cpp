/*
 * Reads a header record in memory at fixed offsets and decides whether it belongs to a password.
 * Parsing and checking are separate paths: ParseHeaderFields fills in values even from a damaged
 * record, so a caller that relies on them must also run CheckDRMHeader. The check tests the magic,
 * then recomputes the seal. Nothing here changes the record.
 */
#include "container/header_fields.h"

#include "common/byte_order.h"
#include "container/header_seal.h"
#include "container/password_digest.h"
#include "platform/text_conversion.h"

namespace qmv {
namespace {

// Keeps the bit pattern and changes only the type: stored bytes FF FF FF FF give -1.
std::int32_t LoadSigned32(const DRMHeader& header, std::size_t offset) {
    return static_cast<std::int32_t>(LoadLE32(&header.bytes[offset]));
}

}  // namespace

HeaderFields ParseHeaderFields(const DRMHeader& header) {
    HeaderFields fields;
    fields.magic = LoadLE32(&header.bytes[kMagicOffset]);
    fields.header_size = LoadSigned32(header, kHeaderSizeOffset);
    fields.version = LoadSigned32(header, kVersionOffset);
    fields.file_id = LoadLE64(&header.bytes[kFileIdOffset]);
    fields.file_name = GetHeaderText(header, kFileNameOffset, kFileNameUnits);
    fields.title = GetHeaderText(header, kTitleOffset, kShortTextUnits);
    fields.album = GetHeaderText(header, kAlbumOffset, kShortTextUnits);
    fields.interpreter = GetHeaderText(header, kInterpreterOffset, kShortTextUnits);
    fields.comment = GetHeaderText(header, kCommentOffset, kCommentUnits);
    fields.media_length = static_cast<std::int64_t>(LoadLE64(&header.bytes[kMediaLengthOffset]));
    fields.creation_date = LoadSigned32(header, kCreationDateOffset);
    fields.reserved_a = LoadSigned32(header, kReservedAOffset);
    fields.reserved_b = LoadSigned32(header, kReservedBOffset);
    // Both words must match; a present word of 2 gives false even with the right tag.
    fields.cover = LoadLE32(&header.bytes[kCoverPresentOffset]) == 1 &&
                   LoadLE32(&header.bytes[kCoverTagOffset]) == kCoverTag;
    fields.seal = LoadLE32(&header.bytes[kSealOffset]);
    return fields;
}

bool HasHeaderMagic(const DRMHeader& header) {
    return LoadLE32(&header.bytes[kMagicOffset]) == kHeaderMagic;
}

DRMStatus CheckDRMHeader(const DRMHeader& header, std::string_view password) {
    return CheckDRMHeader(header, PasswordCheck(password));
}

DRMStatus CheckDRMHeader(const DRMHeader& header, std::uint32_t password_check) {
    // The magic goes first, so a foreign file is reported as such and not as a wrong password.
    if (!HasHeaderMagic(header)) {
        return DRM_ERROR_INVALDHEADER;
    }
    if (HeaderSealValue(header, password_check) != LoadLE32(&header.bytes[kSealOffset])) {
        return DRM_ERROR_INVALIDPASSWORD;
    }
    return DRM_OK;
}

std::string GetHeaderText(const DRMHeader& header, std::size_t offset, std::size_t field_units) {
    std::u16string units;
    // A text that fills its field has no zero unit, so this bound ends it. The caller must keep
    // the whole field inside the record.
    for (std::size_t i = 0; i < field_units; ++i) {
        // With offset 100, unit 3 is read from bytes 106 and 107.
        auto unit = static_cast<char16_t>(LoadLE16(&header.bytes[offset + 2 * i]));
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
