#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/file_handle.h"

namespace qmv::platform {

std::int64_t QueryFileSize(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return kNoSuchFile;
    }
    if (S_ISDIR(info.st_mode)) {
        return kPathIsFolder;
    }
    return static_cast<std::int64_t>(info.st_size);
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsNamedFifo(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

int LastErrorCode() {
    return errno;
}

bool IsNoSuchFileError(int error) {
    return error == ENOENT;
}

void OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is fd itself, as the ones below it are open by now. Read-only
        // for all three: standard input reads as empty, and a write to standard output or error
        // still fails (EBADF) as on the closed descriptor, so a run still learns that its lines
        // went nowhere.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::string ErrorText(int code) {
    return std::strerror(code);
}

File::File() = default;

File::File(std::unique_ptr<Handle> handle)
    : handle_(std::move(handle)), open_error_(handle_ == nullptr ? LastErrorCode() : 0) {}

File::File(File&& other) noexcept
    : handle_(std::move(other.handle_)), open_error_(std::exchange(other.open_error_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::move(other.handle_);
        open_error_ = std::exchange(other.open_error_, 0);
    }
    return *this;
}

File::~File() {
    Close();
}

File File::OpenForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return File(Handle::Of(fd));
}

File File::OpenRegularFile(const std::string& path) {
    // Anything but a regular file is not even opened: opening a device can have effects of its
    // own. Should the path change between the two looks, O_NONBLOCK keeps the opening of a FIFO
    // from waiting for a writer, and the open file is looked at again.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return File();
    }
    File file(Handle::Of(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)));
    if (!file.HasKnownSize()) {
        file.Close();
    }
    return file;
}

File File::OpenStandardInput() {
    return File(Handle::Of(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)));
}

File File::OpenExistingForWriting(const std::string& path) {
    return File(Handle::Of(::open(path.c_str(), O_WRONLY | O_CLOEXEC)));
}

File File::StandardOutput() {
    return File(Handle::Of(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)));
}

bool File::HasKnownSize() const {
    struct stat info {};
    return handle_ != nullptr && ::fstat(handle_->fd, &info) == 0 && S_ISREG(info.st_mode);
}

std::int64_t File::Size() const {
    struct stat info {};
    if (handle_ == nullptr || ::fstat(handle_->fd, &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

namespace {

// Reads count bytes into data with read_some(at, wanted, done) until all are in or the input
// ends (a signal's interruption is retried): the number read, or -1 when a read fails.
template <typename ReadSome>
std::int64_t ReadFully(void* data, std::size_t count, ReadSome read_some) {
    auto* at = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = read_some(at + done, count - done, done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

}  // namespace

std::int64_t File::Read(void* data, std::size_t count) {
    const int fd = Handle::Descriptor(handle_);
    return ReadFully(data, count, [fd](unsigned char* at, std::size_t wanted, std::size_t) {
        return ::read(fd, at, wanted);
    });
}

std::int64_t File::ReadAt(void* data, std::size_t count, std::int64_t offset) const {
    const int fd = Handle::Descriptor(handle_);
    return ReadFully(
        data, count, [fd, offset](unsigned char* at, std::size_t wanted, std::size_t done) {
            return ::pread(fd, at, wanted,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        });
}

bool File::Write(const void* data, std::size_t count) {
    const int fd = Handle::Descriptor(handle_);
    const auto* at = static_cast<const unsigned char*>(data);
    while (count > 0) {
        ssize_t written = ::write(fd, at, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        at += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool File::Seek(std::int64_t offset) {
    return ::lseek(Handle::Descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) ==
           static_cast<off_t>(offset);
}

bool File::IsSameFile(const File& other) const {
    struct stat mine {};
    struct stat theirs {};
    if (handle_ == nullptr || other.handle_ == nullptr || ::fstat(handle_->fd, &mine) != 0 ||
        ::fstat(other.handle_->fd, &theirs) != 0) {
        return false;
    }
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool File::Sync() {
    return ::fsync(Handle::Descriptor(handle_)) == 0;
}

bool File::Close() {
    if (handle_ == nullptr) {
        return true;
    }
    // The descriptor is gone after close() whatever it reports, so it is never retried.
    const bool closed = ::close(handle_->fd) == 0 || errno == EINTR;
    handle_.reset();
    return closed;
}

}  // namespace qmv::platform
