// qmvinfo: shows what protected containers hold, and whether a password opens them, without
// decrypting or writing their payload.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/container_report.h"
#include "cli/long_options.h"
#include "cli/password_source.h"
#include "cli/usage.h"
#include "common/safe_text.h"
#include "common/standard_output.h"
#include "common/utf8_path.h"
#include "common/zeroed_memory.h"
#include "container/password_digest.h"
#include "cover/cover_thumbnail.h"
#include "cover/cover_thumbnail_decoder.h"
#include "cover/png_writer.h"
#include "platform/files.h"
#include "platform/process_arguments.h"

namespace {

constexpr const char* kTool = "qmvinfo";

constexpr const char* kUsage =
    "Usage: qmvinfo [OPTION]... FILE...\n"
    "Show the header fields of qmv containers without decrypting them.\n"
    "\n"
    "  --password TEXT  check whether TEXT opens each container\n"
    "  --password-file FILE\n"
    "                   the same with the first line of FILE ('-': standard input)\n"
    "  --ask-password   the same with a password asked on the terminal\n"
    "  --json           print one JSON object per container\n"
    "  --cover OUT.png  write the stored cover of the (single) container as a PNG\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when every container was read (and the password opens it),\n"
    "1 when a file is missing, is no container or the password does not open it,\n"
    "2 for a usage error.\n";

enum InfoOption { kJson, kPassword, kPasswordFile, kAskPassword, kCover };

constexpr qmv::LongOption kOptions[] = {
    {qmv::kHelpOption, "--help"},
    {qmv::kVersionOption, "--version"},
    {kJson, "--json"},
    {kPassword, "--password", "value"},
    {kPasswordFile, "--password-file", "value"},
    {kAskPassword, "--ask-password"},
    {kCover, "--cover", "value"},
};

struct InfoOptions {
    std::optional<std::string> password;
    qmv::PasswordOrigin password_from = qmv::PasswordOrigin::kCommandLine;  // the last one given
    std::string password_file;
    std::optional<std::string> cover_path;
    bool json = false;
    std::vector<std::string> files;
};

// Writes "qmvinfo: " and message as a line on standard error. The paths in messages come from
// command lines and folder listings, which anyone can fill: their control characters show as '?',
// as they do in stored texts.
void Say(const std::string& message) {
    std::fprintf(stderr, "qmvinfo: %s\n", qmv::ReplaceControlCharacters(message, '?').c_str());
    // Standard error has a buffer where the system gives it one (a Windows console).
    std::fflush(stderr);
}

void Complain(const std::string& path, const std::string& message) {
    Say(path + ": " + message);
}

// Writes the container's stored cover to cover_path; false with a message when it cannot.
bool WriteCover(const qmv::ContainerReport& report, const qmv::DRMHeader& header,
                const std::string& cover_path) {
    if (!report.fields.cover) {
        Complain(report.path, "no cover is stored");
        return false;
    }
    std::error_code error;
    if (std::filesystem::equivalent(qmv::Utf8Path(cover_path), qmv::Utf8Path(report.path), error)) {
        Complain(cover_path, "is the container itself; not overwritten");
        return false;
    }
    constexpr int kSide = qmv::CoverThumbnail::kSide;
    if (!qmv::WritePngFile(cover_path, kSide, kSide, qmv::DecodeCoverThumbnail(header))) {
        Complain(cover_path, "cannot be written");
        return false;
    }
    return true;
}

// Reads the command line into options. Gives the exit status when the run ends there: after the
// help or the version, or at a usage error.
std::optional<int> ReadCommandLine(int argc, char** argv, InfoOptions& options) {
    qmv::LongOptionReader reader(argc, argv, kOptions);
    while (const std::optional<qmv::CommandParameter> parameter = reader.Next()) {
        if (const std::optional<int> status = qmv::EndRunAt(kTool, kUsage, *parameter)) {
            return status;
        }
        if (parameter->kind == qmv::CommandParameter::Kind::kOperand) {
            options.files.emplace_back(parameter->text);
            continue;
        }
        switch (parameter->id) {
            case kJson:
                options.json = true;
                break;
            case kPassword:
                options.password_from = qmv::PasswordOrigin::kCommandLine;
                options.password = parameter->text;
                // Keep the password out of the process list for the rest of the run.
                qmv::platform::WipeArgument(parameter->text);
                break;
            case kPasswordFile:
                options.password_file = parameter->text;
                options.password_from = qmv::PasswordOrigin::kFile;
                break;
            case kAskPassword:
                options.password_from = qmv::PasswordOrigin::kTerminal;
                break;
            case kCover:
                options.cover_path = parameter->text;
                break;
        }
    }
    if (options.files.empty()) {
        return qmv::UsageError(kTool, "no container given");
    }
    if (options.cover_path && options.files.size() != 1) {
        return qmv::UsageError(kTool, "'--cover' takes exactly one container");
    }
    return std::nullopt;
}

// The check value of the password that options name, if they name one, which is all that serves
// from here on: the password is fetched from its file or the terminal and wiped at once. False,
// after saying why, when it cannot be had.
bool TakePasswordCheck(InfoOptions& options, std::optional<std::uint32_t>& password_check) {
    if (options.password_from != qmv::PasswordOrigin::kCommandLine) {
        std::string password;
        const qmv::PasswordStatus taken = qmv::TakePassword(
            options.password_from, options.password_file, qmv::PasswordPrompts::kOnce, password);
        if (taken != qmv::PasswordStatus::kRead) {
            Say(qmv::PasswordFailureText(taken, options.password_file));
            return false;
        }
        options.password = std::move(password);
    }
    if (options.password) {
        password_check = qmv::PasswordCheck(*options.password);
        qmv::WipeString(*options.password);
    }
    return true;
}

// Reports each container of options (and writes the cover), on standard output in order and on
// standard error for what fails. Gives the exit status.
int ReportContainers(const InfoOptions& options, std::optional<std::uint32_t> password_check) {
    auto header = qmv::AllocateDRMHeader();
    if (!header) {
        Say("out of memory");
        return 1;
    }
    qmv::StandardOutput out;
    int status = 0;
    for (std::size_t n = 0; n < options.files.size(); ++n) {
        *header = {};
        const qmv::ContainerReport report =
            qmv::InspectContainer(options.files[n], password_check, *header);
        if (options.json) {
            out.Write(qmv::FormatReportJson(report));
        } else if (report.error.empty()) {
            // Two writes: GCC 12 warns falsely of an overlapping copy in "\n" + text (-Wrestrict).
            out.Write(n > 0 ? "\n" : "");
            out.Write(qmv::FormatReportText(report));
        }
        if (!report.error.empty()) {
            Complain(report.path, report.error);
            status = 1;
            continue;
        }
        if (report.password == qmv::PasswordVerdict::kDoesNotOpen) {
            Complain(report.path, "the password does not open this container");
            status = 1;
        }
        if (options.cover_path && !WriteCover(report, *header, *options.cover_path)) {
            status = 1;
        }
    }
    if (!out.Finish(kTool)) {
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard output would be taken by the cover file, and
    // the report would be written into the picture.
    qmv::platform::OpenClosedStandardDescriptors();
    qmv::platform::ReadProcessArguments(argc, argv);
    InfoOptions options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options)) {
        return *status;
    }
    std::optional<std::uint32_t> password_check;
    if (!TakePasswordCheck(options, password_check)) {
        return 1;
    }
    return ReportContainers(options, password_check);
}
