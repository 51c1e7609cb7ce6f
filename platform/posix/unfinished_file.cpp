#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/files.h"
#include "platform/posix/file_handle.h"
#include "platform/signals.h"

namespace qmv::platform {
namespace {

constexpr std::string_view kMark = ".unfinished-";
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kLongestName = NAME_MAX;

// The path of the unfinished file that an ending signal removes, kept where a signal handler can
// read it: the text is complete before unfinished_set says so, and unfinished_set is cleared
// before the text changes.
std::array<char, PATH_MAX> unfinished_path{};
volatile std::sig_atomic_t unfinished_set = 0;

void RemoveUnfinishedAtSignal() {
    if (unfinished_set != 0) {
        ::unlink(unfinished_path.data());
    }
}

void Remember(const std::string& path) {
    unfinished_set = 0;
    if (path.size() < unfinished_path.size()) {
        std::memcpy(unfinished_path.data(), path.c_str(), path.size() + 1);
        unfinished_set = 1;
    }
}

// Called once path is gone or in place; a later unfinished file's path stays remembered.
void Forget(const std::string& path) {
    if (std::strcmp(unfinished_path.data(), path.c_str()) == 0) {
        unfinished_set = 0;
    }
}

// Six letters or digits from the system's random source.
std::string RandomName() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kRandomLength> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        // Without it, the clock and the process number still differ from run to run.
        const auto mix = static_cast<unsigned long>(::time(nullptr)) * 2654435761ul ^
                         static_cast<unsigned long>(::getpid());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(mix >> (5 * i));
        }
    }
    std::string name;
    for (unsigned char byte : bytes) {
        name += kAlphabet[byte % (sizeof kAlphabet - 1)];
    }
    return name;
}

// final_path itself, or the file it leads to when it is a symbolic link to one.
std::string FollowedPath(const std::string& final_path) {
    struct stat info {};
    if (::lstat(final_path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return final_path;
    }
    char* resolved = ::realpath(final_path.c_str(), nullptr);
    if (resolved == nullptr) {
        return final_path;  // a link that leads nowhere is replaced like a file
    }
    std::string path(resolved);
    std::free(resolved);
    return path;
}

// Moves from to to only while nothing stands under to: at once where the file system can, else
// by a hard link (which fails on an existing name), else by taking the name with an empty file
// of its own and renaming over that.
bool MoveToFreeName(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    const int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        return false;
    }
    ::close(placeholder);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

UnfinishedFile::~UnfinishedFile() {
    if (IsCreated()) {
        file_.Close();
        ::unlink(path_.c_str());
        Forget(path_);
    }
}

bool UnfinishedFile::Create(const std::string& final_path, const File* like) {
    final_path_ = FollowedPath(final_path);
    const std::size_t slash = final_path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : final_path_.substr(0, slash + 1);
    const std::string name = final_path_.substr(folder.size());
    if (name.empty()) {
        errno = EISDIR;  // a path ending in '/' names a folder
        return false;
    }
    const std::size_t kept = std::min(name.size(), kLongestName - kMark.size() - kRandomLength);
    RunAtEndingSignals(RemoveUnfinishedAtSignal);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + name.substr(0, kept) + std::string(kMark) + RandomName();
        file_ = File(
            File::Handle::Of(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)));
        if (file_.IsOpen()) {
            path_ = path;
            Remember(path_);
            break;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    if (!file_.IsOpen()) {
        return false;
    }
    struct stat info {};
    if (like != nullptr && ::fstat(File::Handle::Descriptor(like->handle_), &info) == 0) {
        // The owner can be given only where the system lets this process; the permissions always.
        const int fd = file_.handle_->fd;
        [[maybe_unused]] const int owned = ::fchown(fd, info.st_uid, info.st_gid);
        ::fchmod(fd, info.st_mode & 07777);
    }
    return true;
}

bool UnfinishedFile::PutInPlace(bool replace) {
    if (!IsCreated() || !file_.Close()) {
        return false;
    }
    const bool moved = replace ? ::rename(path_.c_str(), final_path_.c_str()) == 0
                               : MoveToFreeName(path_, final_path_);
    if (moved) {
        Forget(path_);
        path_.clear();
    }
    return moved;
}

}  // namespace qmv::platform
