// qmvinfo: shows what protected containers hold, and whether a password opens them, without
// decrypting or writing their payload.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/container_report.h"
#include "app/password_source.h"
#include "app/version.h"
#include "common/safe_text.h"
#include "common/standard_output.h"
#include "common/zeroed_memory.h"
#include "container/password_digest.h"
#include "cover/cover_thumbnail.h"
#include "cover/cover_thumbnail_decoder.h"
#include "cover/png_writer.h"
#include "platform/files.h"
#include "platform/process_arguments.h"

namespace {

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
}

int UsageError(const std::string& message) {
    Say(message);
    std::fputs("Try 'qmvinfo --help' for more information.\n", stderr);
    return 2;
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
    if (std::filesystem::equivalent(cover_path, report.path, error)) {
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

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard output would be taken by the cover file, and
    // the report would be written into the picture.
    qmv::platform::OpenClosedStandardDescriptors();
    qmv::StandardOutput out;
    InfoOptions options;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                arg[name.size()] == '=') {
                return std::string(arg.substr(name.size() + 1));
            }
            if (arg == name && i + 1 < argc) {
                return std::string(argv[++i]);
            }
            return std::nullopt;
        };
        if (only_files || arg == "-" || arg.empty() || arg[0] != '-') {
            options.files.emplace_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "--help") {
            out.Write(kUsage);
            return out.Finish("qmvinfo") ? 0 : 1;
        } else if (arg == "--version") {
            out.Write(std::string("qmvinfo ") + qmv::kVersion + "\n");
            return out.Finish("qmvinfo") ? 0 : 1;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg.substr(0, 15) == "--password-file") {
            const std::optional<std::string> file = value("--password-file");
            if (!file) {
                return UsageError("option '--password-file' needs a value");
            }
            options.password_file = *file;
            options.password_from = qmv::PasswordOrigin::kFile;
        } else if (arg == "--ask-password") {
            options.password_from = qmv::PasswordOrigin::kTerminal;
        } else if (arg.substr(0, 10) == "--password") {
            options.password_from = qmv::PasswordOrigin::kCommandLine;
            options.password = value("--password");
            if (!options.password) {
                return UsageError("option '--password' needs a value");
            }
            // Keep the password out of the process list for the rest of the run.
            qmv::platform::WipeArgument(arg == "--password" ? argv[i]
                                                            : argv[i] + std::strlen("--password="));
        } else if (arg.substr(0, 7) == "--cover") {
            options.cover_path = value("--cover");
            if (!options.cover_path) {
                return UsageError("option '--cover' needs a value");
            }
        } else {
            return UsageError("unknown option '" + std::string(arg) + "'");
        }
    }
    if (options.files.empty()) {
        return UsageError("no container given");
    }
    if (options.cover_path && options.files.size() != 1) {
        return UsageError("'--cover' takes exactly one container");
    }

    if (options.password_from != qmv::PasswordOrigin::kCommandLine) {
        std::string password;
        const qmv::PasswordStatus taken = qmv::TakePassword(
            options.password_from, options.password_file, qmv::PasswordPrompts::kOnce, password);
        if (taken != qmv::PasswordStatus::kRead) {
            Say(qmv::PasswordFailureText(taken, options.password_file));
            return 1;
        }
        options.password = std::move(password);
    }

    // Only the password's check value serves from here on: the password goes at once.
    std::optional<std::uint32_t> password_check;
    if (options.password) {
        password_check = qmv::PasswordCheck(*options.password);
        qmv::WipeString(*options.password);
    }

    int status = 0;
    auto header = qmv::AllocateDRMHeader();
    if (!header) {
        Say("out of memory");
        return 1;
    }
    for (std::size_t n = 0; n < options.files.size(); ++n) {
        *header = {};
        const qmv::ContainerReport report =
            qmv::InspectContainer(options.files[n], password_check, *header);
        if (options.json) {
            out.Write(qmv::FormatReportJson(report));
        } else if (report.error.empty()) {
            out.Write((n > 0 ? "\n" : "") + qmv::FormatReportText(report));
        }
        if (!report.error.empty()) {
            Complain(report.path, report.error);
            status = 1;
            continue;
        }
        if (report.password_opens == false) {
            Complain(report.path, "the password does not open this container");
            status = 1;
        }
        if (options.cover_path && !WriteCover(report, *header, *options.cover_path)) {
            status = 1;
        }
    }
    if (!out.Finish("qmvinfo")) {
        status = 1;
    }
    return status;
}
