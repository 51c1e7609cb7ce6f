/*
 * Reads a container's header into a report and renders that report as text or as one line of JSON.
 * InspectContainer either sets the error and leaves the other results at their defaults, or fills
 * the fields and, given a password's check value, the verdict on the seal. The two formatters work
 * from the finished report alone and touch no file. They share the date, file id and duration
 * helpers, but treat control characters differently: the text form replaces them, the JSON form
 * escapes them.
 */
#include "app/container_report.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/safe_text.h"
#include "container/header_reader.h"
#include "platform/files.h"

namespace qmv {
namespace {

// The separator goes between date and time: a space in the text report, 'T' in the JSON form.
// Parts are padded with zeros, as in 2024-03-07 09:05:00.
std::string FormatCalendar(std::int32_t date_value, char separator) {
    const platform::CalendarTime time = CalendarTimeFromDateValue(date_value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", time.year, time.month,
                  time.day, separator, time.hour, time.minute, time.second);
    return text;
}

std::string FileIdText(std::uint64_t id) {
    // Sixteen hexadecimal digits and the terminator. Leading zeros are kept, so an id of 255 reads
    // 00000000000000FF.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
    return text;
}

// Stored texts come from anyone's container: no control character reaches the terminal.
std::string Printable(const std::string& text) {
    return ReplaceControlCharacters(text, '?');
}

}  // namespace

// The header is left in the caller's buffer, so that after a report without an error the caller
// can go on using it, as qmvinfo does for the cover.
ContainerReport InspectContainer(const std::string& path,
                                 std::optional<std::uint32_t> password_check, DRMHeader& header) {
    ContainerReport report;
    report.path = path;
    const std::int64_t kind = platform::QueryFileSize(path);
    platform::File file = platform::File::OpenForReading(path);
    // Tested before the open result, so a folder gets this message whether or not the system lets
    // it be opened.
    if (kind == platform::kPathIsFolder) {
        report.error = "is a directory";
        return report;
    }
    if (!file.IsOpen()) {
        report.error = "cannot be opened: " + platform::ErrorText(file.OpenError());
        return report;
    }
    const std::int64_t size = file.Size();
    const std::int64_t read = ReadHeaderBytes(file, header);
    // Without a password nothing is checked but the magic and the length: a header with the
    // magic that the file cuts short is reported as a header read reports it, by the seal it
    // cannot match.
    DRMStatus status = DRM_OK;
    if (read < 0) {
        status = DRM_ERROR_INVALIDFILE;
    } else if (read < 4 || !HasHeaderMagic(header)) {
        status = DRM_ERROR_INVALDHEADER;
    } else if (read < static_cast<std::int64_t>(kHeaderSize)) {
        status = DRM_ERROR_INVALIDPASSWORD;
    }
    if (status != DRM_OK) {
        report.error = HeaderStatusText(status, read);
        // Only a failed read has a system error behind it; the other two states are judgements on
        // the bytes that did arrive.
        if (status == DRM_ERROR_INVALIDFILE) {
            report.error += ": " + platform::ErrorText(platform::LastErrorCode());
        }
        return report;
    }
    report.fields = ParseHeaderFields(header);
    // A full header has been read at this point, and whatever follows it counts as payload. A file
    // of exactly kHeaderSize bytes has a payload of 0.
    report.payload_size = size - static_cast<std::int64_t>(kHeaderSize);
    // The fields are already in the report, so a password that does not open the seal changes only
    // the verdict and sets no error.
    if (password_check) {
        report.password = CheckDRMHeader(header, *password_check) == DRM_OK
                              ? PasswordVerdict::kOpens
                              : PasswordVerdict::kDoesNotOpen;
    }
    return report;
}

std::string FormatDuration(std::int64_t seconds) {
    const bool negative = seconds < 0;
    // Unsigned arithmetic keeps the most negative length representable.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    char text[48];
    // Hours are neither padded nor limited to a day: 3725 gives 1:02:05, 90000 gives 25:00:00, and
    // -5 gives -0:00:05.
    std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 3600),
                  static_cast<unsigned long long>(magnitude / 60 % 60),
                  static_cast<unsigned long long>(magnitude % 60));
    return text;
}

// The error is not looked at here. Callers must test it first, as qmvinfo does, or a failed report
// would print as a container with default fields.
std::string FormatReportText(const ContainerReport& report) {
    const HeaderFields& fields = report.fields;
    std::string text = Printable(report.path) + "\n";
    auto field = [&](const char* name, const std::string& value) {
        // Values line up because each name is padded to 14 characters. A name longer than that
        // would make the unsigned subtraction wrap and the string constructor throw; the longest
        // now, "Media length:", has 13.
        text += std::string("  ") + name + std::string(14 - std::strlen(name), ' ') + value + "\n";
    };
    field("File name:", Printable(fields.file_name));
    field("Title:", Printable(fields.title));
    field("Album:", Printable(fields.album));
    field("Interpreter:", Printable(fields.interpreter));
    field("Comment:", Printable(fields.comment));
    field("Media length:",
          std::to_string(fields.media_length) + " s (" + FormatDuration(fields.media_length) + ")");
    field("Created:", FormatCalendar(fields.creation_date, ' '));
    field("File id:", FileIdText(fields.file_id));
    field("Version:", std::to_string(fields.version));
    field("Payload:", std::to_string(report.payload_size) + " bytes");
    field("Cover:", fields.cover ? "stored" : "none");
    // The line is left out when no password was tried, so its absence differs from a password that
    // failed.
    if (report.password != PasswordVerdict::kNotTried) {
        field("Password:", report.password == PasswordVerdict::kOpens
                               ? "opens the container"
                               : "does not open the container");
    }
    return text;
}

std::string FormatReportJson(const ContainerReport& report) {
    // The ordered type keeps the keys in the order they are added below; the library's default
    // type would sort them by name.
    nlohmann::ordered_json json;
    json["path"] = report.path;
    if (!report.error.empty()) {
        // A failed report carries only path and error, so a reader can tell the two shapes apart
        // by the error key.
        json["error"] = report.error;
    } else {
        const HeaderFields& fields = report.fields;
        json["file_name"] = fields.file_name;
        json["title"] = fields.title;
        json["album"] = fields.album;
        json["interpreter"] = fields.interpreter;
        json["comment"] = fields.comment;
        json["media_length"] = fields.media_length;
        json["media_length_hms"] = FormatDuration(fields.media_length);
        json["created"] = FormatCalendar(fields.creation_date, 'T');
        json["creation_date_value"] = fields.creation_date;
        // Written as a string in the same form as the text report. As a number, a 64-bit id could
        // lose its low digits in readers that hold numbers as doubles.
        json["file_id"] = FileIdText(fields.file_id);
        json["version"] = fields.version;
        json["payload_size"] = report.payload_size;
        json["cover"] = fields.cover;
        if (report.password != PasswordVerdict::kNotTried) {
            json["password_opens"] = report.password == PasswordVerdict::kOpens;
        }
    }
    // Paths need not be UTF-8; such bytes are replaced rather than failing the whole line. The
    // library escapes the controls below U+0020; DEL and the C1 controls, which it leaves raw,
    // are escaped the same way, so that no control character of a stored text reaches a
    // terminal.
    const std::string line = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return MapControlCharacters(line,
                                [](unsigned code_point) {
                                    char escape[16];
                                    std::snprintf(escape, sizeof escape, "\\u%04x", code_point);
                                    return std::string(escape);
                                }) +
           "\n";
}

}  // namespace qmv
