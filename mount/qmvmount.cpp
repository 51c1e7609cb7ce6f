// qmvmount: shows the containers of a folder (or one container) as their decrypted media files in
// a read-only FUSE mount, deciphering each read as it comes; nothing plain is written anywhere.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/password_source.h"
#include "app/version.h"
#include "common/safe_text.h"
#include "common/standard_output.h"
#include "common/zeroed_memory.h"
#include "container/random_access_reader.h"
#include "container/rotation_random.h"
#include "mount/view_file_system.h"
#include "mount/view_tree.h"
#include "platform/files.h"

namespace {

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

int UsageError(const std::string& message) {
    std::fprintf(stderr, "qmvmount: %s\nTry 'qmvmount --help' for more information.\n",
                 message.c_str());
    return 2;
}

// A path as the messages show it: control characters in a file's name, which could steer the
// terminal, are replaced.
std::string Shown(const std::string& path) {
    // Piece by piece: GCC 12 warns of an overlapping copy in "\"" + text (-Wrestrict).
    std::string shown = "\"";
    shown += qmv::ReplaceControlCharacters(path, '?');
    shown += '"';
    return shown;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "qmvmount: %s\n", message.c_str());
    return 1;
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
    std::optional<std::string> password_file;
    std::string positional[2];
    int positionals = 0;
    bool only_paths = false;
    bool foreground = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!only_paths && arg == "--") {
            only_paths = true;
        } else if (!only_paths && arg == "--help") {
            qmv::StandardOutput out;
            out.Write(kUsage);
            return out.Finish("qmvmount") ? 0 : 1;
        } else if (!only_paths && arg == "--version") {
            qmv::StandardOutput out;
            out.Write(std::string("qmvmount ") + qmv::kVersion + "\n");
            return out.Finish("qmvmount") ? 0 : 1;
        } else if (!only_paths && (arg == "-f" || arg == "--foreground")) {
            foreground = true;
        } else if (!only_paths && arg == "--ask-password") {
            password_file.reset();
        } else if (!only_paths && arg == "--password-file") {
            if (i + 1 == argc) {
                return UsageError("option '--password-file' needs a file");
            }
            password_file = argv[++i];
        } else if (!only_paths && arg.substr(0, 16) == "--password-file=") {
            password_file = std::string(arg.substr(16));
        } else if (!only_paths && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + std::string(arg) + "'");
        } else if (positionals == 2) {
            return UsageError("too many arguments");
        } else {
            positional[positionals++] = arg;
        }
    }
    if (positionals < 2) {
        return UsageError("give a SOURCE and a MOUNTPOINT");
    }
    const std::string source = Resolved(positional[0]);
    const std::string mount_point = Resolved(positional[1]);

    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        return Fail("source " + Shown(positional[0]) + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
        return Fail("source " + Shown(positional[0]) + " is neither a file nor a folder");
    }
    if (::stat(mount_point.c_str(), &info) != 0) {
        return Fail("mount point " + Shown(positional[1]) + " does not exist");
    }
    if (!S_ISDIR(info.st_mode)) {
        return Fail("mount point " + Shown(positional[1]) + " is not a directory");
    }
    // The mount would hide the source from this process itself: each look at it would wait for
    // an answer from the mount.
    if (mount_point == source || mount_point == "/" ||
        source.compare(0, mount_point.size() + 1, mount_point + "/") == 0) {
        return Fail("mount point " + Shown(positional[1]) + " is the source or holds it");
    }
    if (::access("/dev/fuse", F_OK) != 0) {
        return Fail("FUSE is not available here: there is no /dev/fuse");
    }

    std::string password;
    const std::string file = password_file.value_or("");
    const qmv::PasswordStatus status = qmv::TakePassword(
        password_file ? qmv::PasswordOrigin::kFile : qmv::PasswordOrigin::kTerminal, file,
        qmv::PasswordPrompts::kOnce, password);
    if (status != qmv::PasswordStatus::kRead) {
        return Fail(qmv::PasswordFailureText(status, file));
    }
    qmv::RotationRandom random;
    std::shared_ptr<const qmv::PasswordKeys> keys = qmv::BuildPasswordKeys(password, random);
    // From here on only the keys serve: the password goes.
    qmv::WipeString(password);
    if (!keys) {
        return Fail("out of memory");
    }

    RaiseOpenFileLimit();
    qmv::ViewTree tree(source, mount_point, keys,
                       [](const std::string& path, const std::string& reason) {
                           std::fprintf(stderr, "qmvmount: left out %s: %s\n", Shown(path).c_str(),
                                        reason.c_str());
                       });
    // The folders are looked through before mounting, so that what is left out shows at once,
    // and a mistyped password mounts nothing rather than an empty folder.
    if (tree.CheckPassword() == qmv::PasswordFit::kOpensNone) {
        return Fail("the password opens none of the containers in " + Shown(positional[0]) +
                    "; nothing is mounted");
    }
    std::string error;
    const auto mounted = [&] {
        std::fprintf(stderr, "qmvmount: %s mounted on %s; unmount with: fusermount3 -u %s\n",
                     Shown(source).c_str(), Shown(mount_point).c_str(), Shown(mount_point).c_str());
    };
    if (!qmv::ServeViews(tree, mount_point, foreground, mounted, error)) {
        return Fail(error);
    }
    return 0;
}
