// qmvmount: shows the containers of a folder (or one container) as their decrypted media files in
// a read-only FUSE mount, deciphering each read as it comes; nothing plain is written anywhere.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/long_options.h"
#include "cli/password_source.h"
#include "cli/usage.h"
#include "common/safe_text.h"
#include "common/zeroed_memory.h"
#include "container/random_access_reader.h"
#include "container/rotation_random.h"
#include "mount/view_file_system.h"
#include "mount/view_tree.h"
#include "platform/files.h"

namespace {

constexpr const char* kTool = "qmvmount";

constexpr const char* kUsage =
    "Usage: qmvmount [-f] [--password-file FILE | --ask-password] SOURCE MOUNTPOINT\n"
    "Show the qmv containers in SOURCE (one container, or a folder of them with its\n"
    "subfolders) as their decrypted media files under MOUNTPOINT, read-only.\n"
    "\n"
    "  --password-file FILE  the password is the first line of FILE ('-': standard input)\n"
    "  --ask-password        ask for the password on the terminal (the default)\n"
    "  -f, --foreground      stay in the foreground instead of going to the background\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Goes to the background once mounted and exits with 0; the mount stays until\n"
    "'fusermount3 -u MOUNTPOINT' or SIGINT, SIGTERM or SIGHUP, and then ends cleanly.\n"
    "Exits with 1 when it cannot mount, 2 for a usage error.\n";

enum MountOption { kForeground, kAskPassword, kPasswordFile };

constexpr qmv::LongOption kOptions[] = {
    {qmv::kHelpOption, "--help"},
    {qmv::kVersionOption, "--version"},
    {kForeground, "-f"},
    {kForeground, "--foreground"},
    {kAskPassword, "--ask-password"},
    {kPasswordFile, "--password-file", "file"},
};

struct MountOptions {
    std::optional<std::string> password_file;  // none: the password is asked on the terminal
    std::string source;                        // as given
    std::string mount_point;                   // as given
    bool foreground = false;
};

// A path as the messages show it: control characters in a file's name, which could steer the
// terminal, are replaced.
std::string Shown(const std::string& path) {
    // Piece by piece: GCC 12 warns of an overlapping copy in "\"" + text (-Wrestrict).
    std::string shown = "\"";
    shown += qmv::ReplaceControlCharacters(path, '?');
    shown += '"';
    return shown;
}

// Writes "qmvmount: " and message as a line on standard error; gives false, for the step that
// could not be done.
bool Fail(const std::string& message) {
    std::fprintf(stderr, "qmvmount: %s\n", message.c_str());
    return false;
}

// The absolute form of path without symbolic links; the path itself when it does not resolve.
std::string Resolved(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string text = resolved;
    std::free(resolved);
    return text;
}

// Every open view keeps its container open: allow as many as the system lets us.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Reads the command line into options. Gives the exit status when the run ends there: after the
// help or the version, or at a usage error.
std::optional<int> ReadCommandLine(int argc, char** argv, MountOptions& options) {
    qmv::LongOptionReader reader(argc, argv, kOptions);
    int operands = 0;
    while (const std::optional<qmv::CommandParameter> parameter = reader.Next()) {
        if (const std::optional<int> status = qmv::EndRunAt(kTool, kUsage, *parameter)) {
            return status;
        }
        if (parameter->kind == qmv::CommandParameter::Kind::kOperand) {
            if (operands == 2) {
                return qmv::UsageError(kTool, "too many arguments");
            }
            (operands++ == 0 ? options.source : options.mount_point) = parameter->text;
            continue;
        }
        switch (parameter->id) {
            case kForeground:
                options.foreground = true;
                break;
            case kAskPassword:
                options.password_file.reset();
                break;
            case kPasswordFile:
                options.password_file = parameter->text;
                break;
        }
    }
    if (operands < 2) {
        return qmv::UsageError(kTool, "give a SOURCE and a MOUNTPOINT");
    }
    return std::nullopt;
}

// True when the source (resolved: source) is a file or a folder, the mount point (resolved:
// mount_point) a folder apart from it, and FUSE is there; false after saying why not.
bool CheckPlaces(const MountOptions& options, const std::string& source,
                 const std::string& mount_point) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        return Fail("source " + Shown(options.source) + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
        return Fail("source " + Shown(options.source) + " is neither a file nor a folder");
    }
    if (::stat(mount_point.c_str(), &info) != 0) {
        return Fail("mount point " + Shown(options.mount_point) + " does not exist");
    }
    if (!S_ISDIR(info.st_mode)) {
        return Fail("mount point " + Shown(options.mount_point) + " is not a directory");
    }
    // The mount would hide the source from this process itself: each look at it would wait for
    // an answer from the mount.
    if (mount_point == source || mount_point == "/" ||
        source.compare(0, mount_point.size() + 1, mount_point + "/") == 0) {
        return Fail("mount point " + Shown(options.mount_point) + " is the source or holds it");
    }
    if (::access("/dev/fuse", F_OK) != 0) {
        return Fail("FUSE is not available here: there is no /dev/fuse");
    }
    return true;
}

// The keys of the password from options' file or the terminal; only they serve from here on, and
// the password goes. Null after saying why they cannot be had.
std::shared_ptr<const qmv::PasswordKeys> TakePasswordKeys(const MountOptions& options) {
    std::string password;
    const std::string file = options.password_file.value_or("");
    const qmv::PasswordStatus status = qmv::TakePassword(
        options.password_file ? qmv::PasswordOrigin::kFile : qmv::PasswordOrigin::kTerminal, file,
        qmv::PasswordPrompts::kOnce, password);
    if (status != qmv::PasswordStatus::kRead) {
        Fail(qmv::PasswordFailureText(status, file));
        return nullptr;
    }
    qmv::RotationRandom random;
    std::shared_ptr<const qmv::PasswordKeys> keys = qmv::BuildPasswordKeys(password, random);
    qmv::WipeString(password);
    if (!keys) {
        Fail("out of memory");
    }
    return keys;
}

// Mounts the views of the containers in source that keys open on mount_point and serves them
// until the mount ends. False after saying why when it cannot mount.
bool ServeMount(const MountOptions& options, const std::string& source,
                const std::string& mount_point, std::shared_ptr<const qmv::PasswordKeys> keys) {
    RaiseOpenFileLimit();
    qmv::ViewTree tree(source, mount_point, std::move(keys),
                       [](const std::string& path, const std::string& reason) {
                           std::fprintf(stderr, "qmvmount: left out %s: %s\n", Shown(path).c_str(),
                                        reason.c_str());
                       });
    // The folders are looked through before mounting, so that what is left out shows at once,
    // and a mistyped password mounts nothing rather than an empty folder.
    if (tree.CheckPassword() == qmv::PasswordFit::kOpensNone) {
        return Fail("the password opens none of the containers in " + Shown(options.source) +
                    "; nothing is mounted");
    }
    std::string error;
    const auto mounted = [&] {
        std::fprintf(stderr, "qmvmount: %s mounted on %s; unmount with: fusermount3 -u %s\n",
                     Shown(source).c_str(), Shown(mount_point).c_str(), Shown(mount_point).c_str());
    };
    if (!qmv::ServeViews(tree, mount_point, options.foreground, mounted, error)) {
        return Fail(error);
    }
    return true;
}

}  // namespace

// libfuse keeps a folder's listing until the kernel releases the folder; when the mount ends
// before that release arrives, the listing is still held at exit. That memory is libfuse's to
// free, so the leak checker of sanitizer builds is told to pass over it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfuse3.so\n";
}

// Passing over it is not worth a report on standard error, which holds the tool's own lines.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard descriptor would be taken by a container or
    // the password file, and a message would be written into it.
    qmv::platform::OpenClosedStandardDescriptors();
    MountOptions options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options)) {
        return *status;
    }
    const std::string source = Resolved(options.source);
    const std::string mount_point = Resolved(options.mount_point);
    if (!CheckPlaces(options, source, mount_point)) {
        return 1;
    }
    std::shared_ptr<const qmv::PasswordKeys> keys = TakePasswordKeys(options);
    if (!keys || !ServeMount(options, source, mount_point, std::move(keys))) {
        return 1;
    }
    return 0;
}
