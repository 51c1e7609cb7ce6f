#include "app/container_report.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/byte_order.h"
#include "container/header_reader.h"
#include "platform/files.h"

namespace qmv {
namespace {

std::string FormatCalendar(std::int32_t date_value, char separator) {
    const platform::CalendarTime t = CalendarTimeFromDateValue(date_value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day,
                  separator, t.hour, t.minute, t.second);
    return text;
}

std::string FileIdText(std::uint64_t id) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
    return text;
}

// Stored texts come from anyone's container: keep terminal control characters (C0, DEL and C1)
// from reaching the terminal.
std::string Printable(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            shown += '?';
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace

ContainerReport InspectContainer(const std::string& path,
                                 const std::optional<std::string>& password, DRMHeader& header) {
    ContainerReport report;
    report.path = path;
    const std::int64_t kind = platform::QueryFileSize(path);
    platform::File file = platform::File::OpenForReading(path);
    if (kind == -2) {
        report.error = "is a directory";
        return report;
    }
    if (!file.IsOpen()) {
        report.error = std::string("cannot be opened: ") + std::strerror(platform::LastErrorCode());
        return report;
    }
    const std::int64_t size = file.Size();
    const std::int64_t read = file.Read(header.bytes.data(), kHeaderSize);
    if (read < 0) {
        report.error = std::string("cannot be read: ") + std::strerror(platform::LastErrorCode());
        return report;
    }
    if (read < 4 || LoadLE32(&header.bytes[kMagicOffset]) != kHeaderMagic) {
        report.error = "is not a qmv container";
        return report;
    }
    if (read < static_cast<std::int64_t>(kHeaderSize)) {
        report.error = "is a truncated qmv container: its header is incomplete";
        return report;
    }
    report.file_name = GetHeaderFileName(&header);
    report.title = GetHeaderText(header, kTitleOffset, kShortTextUnits);
    report.album = GetHeaderText(header, kAlbumOffset, kShortTextUnits);
    report.interpreter = GetHeaderText(header, kInterpreterOffset, kShortTextUnits);
    report.comment = GetHeaderText(header, kCommentOffset, kCommentUnits);
    report.media_length = static_cast<std::int64_t>(LoadLE64(&header.bytes[kMediaLengthOffset]));
    report.creation_date = static_cast<std::int32_t>(LoadLE32(&header.bytes[kCreationDateOffset]));
    report.file_id = LoadLE64(&header.bytes[kFileIdOffset]);
    report.version = static_cast<std::int32_t>(LoadLE32(&header.bytes[kVersionOffset]));
    report.payload_size = size - static_cast<std::int64_t>(kHeaderSize);
    report.cover = LoadLE32(&header.bytes[kCoverPresentOffset]) == 1 &&
                   LoadLE32(&header.bytes[kCoverTagOffset]) == kCoverTag;
    if (password) {
        report.password_opens = CheckDRMHeader(header, *password) == DRM_OK;
    }
    return report;
}

std::string FormatDuration(std::int64_t seconds) {
    const bool negative = seconds < 0;
    // Unsigned arithmetic keeps the most negative length representable.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 3600),
                  static_cast<unsigned long long>(magnitude / 60 % 60),
                  static_cast<unsigned long long>(magnitude % 60));
    return text;
}

std::string FormatReportText(const ContainerReport& r) {
    std::string text = Printable(r.path) + "\n";
    auto field = [&](const char* name, const std::string& value) {
        text += std::string("  ") + name + std::string(14 - std::strlen(name), ' ') + value + "\n";
    };
    field("File name:", Printable(r.file_name));
    field("Title:", Printable(r.title));
    field("Album:", Printable(r.album));
    field("Interpreter:", Printable(r.interpreter));
    field("Comment:", Printable(r.comment));
    field("Media length:",
          std::to_string(r.media_length) + " s (" + FormatDuration(r.media_length) + ")");
    field("Created:", FormatCalendar(r.creation_date, ' '));
    field("File id:", FileIdText(r.file_id));
    field("Version:", std::to_string(r.version));
    field("Payload:", std::to_string(r.payload_size) + " bytes");
    field("Cover:", r.cover ? "stored" : "none");
    if (r.password_opens) {
        field("Password:",
              *r.password_opens ? "opens the container" : "does not open the container");
    }
    return text;
}

std::string FormatReportJson(const ContainerReport& r) {
    nlohmann::ordered_json json;
    json["path"] = r.path;
    if (!r.error.empty()) {
        json["error"] = r.error;
    } else {
        json["file_name"] = r.file_name;
        json["title"] = r.title;
        json["album"] = r.album;
        json["interpreter"] = r.interpreter;
        json["comment"] = r.comment;
        json["media_length"] = r.media_length;
        json["media_length_hms"] = FormatDuration(r.media_length);
        json["created"] = FormatCalendar(r.creation_date, 'T');
        json["creation_date_value"] = r.creation_date;
        json["file_id"] = FileIdText(r.file_id);
        json["version"] = r.version;
        json["payload_size"] = r.payload_size;
        json["cover"] = r.cover;
        if (r.password_opens) {
            json["password_opens"] = *r.password_opens;
        }
    }
    // Paths need not be UTF-8; such bytes are replaced rather than failing the whole line.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace qmv
