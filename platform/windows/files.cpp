#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/signals.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/wide_text.h"

namespace qmv::platform {
namespace {

// The most bytes one ReadFile or WriteFile call is given (its count is 32 bits).
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

// True when the file's attributes could be had; false when nothing stands under path.
bool FileAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return !path.empty() &&
           GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// True when path names one of the system's devices (NUL, CON, COM1, \\.\...), which the system
// reaches through the device namespace whatever folder the path names.
bool IsDevicePath(const std::string& path) {
    const std::wstring wide = Wide(path);
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    return length >= 4 && length < MAX_PATH && std::wstring_view(full, 4) == L"\\\\.\\";
}

std::int64_t Join(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// The OVERLAPPED structure that puts a read or a write at offset.
OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

bool IsDiskFile(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

// Reads up to count bytes from handle, at offset when one is given: the number read (0 at the end
// of the file or of a pipe whose writer has gone), or -1 when the read fails.
std::int64_t ReadSome(HANDLE handle, void* data, std::size_t count, const std::int64_t* offset) {
    OVERLAPPED overlapped = At(offset != nullptr ? *offset : 0);
    DWORD got = 0;
    if (ReadFile(handle, data, static_cast<DWORD>(std::min(count, kLargestCall)), &got,
                 offset != nullptr ? &overlapped : nullptr) != 0) {
        return got;
    }
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : -1;
}

// Reads count bytes until all are in or the input ends: at offset (moving on from there) when one
// is given, else from the handle's own position. The number read, or -1 when a read fails.
std::int64_t ReadFully(HANDLE handle, void* data, std::size_t count, const std::int64_t* offset) {
    auto* at = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t where =
            offset != nullptr ? *offset + static_cast<std::int64_t>(done) : 0;
        const std::int64_t got =
            ReadSome(handle, at + done, count - done, offset != nullptr ? &where : nullptr);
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

// A duplicate of one of the process's standard handles, or none.
HANDLE DuplicateStandardHandle(DWORD which) {
    const HANDLE process = GetCurrentProcess();
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE original = GetStdHandle(which);
    if (original == nullptr || original == INVALID_HANDLE_VALUE ||
        DuplicateHandle(process, original, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    return copy;
}

// The console's output code page before the tool set UTF-8; 0 while it is unchanged.
std::atomic<UINT> console_page{0};

void RestoreConsolePage() {
    if (const UINT page = console_page.exchange(0); page != 0) {
        SetConsoleOutputCP(page);
    }
}

}  // namespace

std::int64_t QueryFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!FileAttributes(path, data)) {
        return kNoSuchFile;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kPathIsFolder;
    }
    return Join(data.nFileSizeHigh, data.nFileSizeLow);
}

bool PathExists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return FileAttributes(path, data);
}

bool IsRegularFile(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return FileAttributes(path, data) &&
           (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
           !IsDevicePath(path);
}

bool IsNamedFifo(const std::string& /*path*/) {
    // Windows has no FIFOs in its file system: its named pipes live in a namespace of their own
    // and never make an open wait for a writer.
    return false;
}

int LastErrorCode() {
    return static_cast<int>(GetLastError());
}

bool IsNoSuchFileError(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void OpenClosedStandardDescriptors() {
    // Files are opened as handles of their own, which never take the place of a standard handle.
    // What this platform needs here is binary mode: the C runtime would turn each "\n" written
    // to a standard stream into "\r\n", and a console line ends in "\r\n" already.
    for (int fd = 0; fd <= 2; ++fd) {
        _setmode(fd, _O_BINARY);
    }
    // The console shows the bytes written to it in its output code page, by default a local one
    // in which UTF-8 texts come out garbled: UTF-8 while the tool runs, and the console's own page
    // again when it ends, by its return or by a control event.
    const UINT page = GetConsoleOutputCP();
    if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
        console_page = page;
        std::atexit(RestoreConsolePage);
        RunAtEndingSignals(RestoreConsolePage);
    }
    // The C runtime writes a console stream without a buffer one byte at a time, and the console
    // cannot make a character of several bytes from single bytes: a stream on the console gets a
    // buffer, written out whole at each fflush and at the end.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0) {
        std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
    }
}

std::string ErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        message = Narrow(std::wstring_view(text, length));
    }
    LocalFree(text);
    // The system's texts end in a line end, which a message line has of its own.
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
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
    // Others may read the file while it is open, but not write it: an output that is this very
    // file cannot be opened for writing while it is read.
    const HANDLE handle =
        CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return File(Handle::Of(handle, handle != INVALID_HANDLE_VALUE && IsDiskFile(handle)));
}

File File::OpenRegularFile(const std::string& path) {
    // Devices are never opened: opening one can have effects of its own.
    if (!IsRegularFile(path)) {
        return File();
    }
    File file = OpenForReading(path);
    if (!file.HasKnownSize()) {
        file.Close();
    }
    return file;
}

File File::OpenStandardInput() {
    return File(Handle::Of(DuplicateStandardHandle(STD_INPUT_HANDLE), false));
}

File File::OpenExistingForWriting(const std::string& path) {
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return File(Handle::Of(handle, handle != INVALID_HANDLE_VALUE && IsDiskFile(handle)));
}

File File::StandardOutput() {
    return File(Handle::Of(DuplicateStandardHandle(STD_OUTPUT_HANDLE), false));
}

bool File::HasKnownSize() const {
    BY_HANDLE_FILE_INFORMATION info{};
    return handle_ != nullptr && IsDiskFile(handle_->handle) &&
           GetFileInformationByHandle(handle_->handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int64_t File::Size() const {
    LARGE_INTEGER size{};
    if (handle_ == nullptr || GetFileSizeEx(handle_->handle, &size) == 0) {
        return -1;
    }
    return size.QuadPart;
}

std::int64_t File::Read(void* data, std::size_t count) {
    if (handle_ == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (!handle_->positioned) {
        return ReadFully(handle_->handle, data, count, nullptr);
    }
    const bool plain = handle_->AtSystemPosition();
    const std::int64_t got =
        ReadFully(handle_->handle, data, count, plain ? nullptr : &handle_->position);
    if (got < 0) {
        handle_->system_position_unknown = true;  // a failed read may have moved it
        return got;
    }
    handle_->position += got;
    handle_->system_position = handle_->position;
    return got;
}

std::int64_t File::ReadAt(void* data, std::size_t count, std::int64_t offset) const {
    if (handle_ == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    handle_->system_position_unknown = true;
    return ReadFully(handle_->handle, data, count, &offset);
}

bool File::Write(const void* data, std::size_t count) {
    if (handle_ == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const auto* at = static_cast<const unsigned char*>(data);
    while (count > 0) {
        OVERLAPPED overlapped = At(handle_->position);
        const bool plain = !handle_->positioned || handle_->AtSystemPosition();
        DWORD written = 0;
        if (WriteFile(handle_->handle, at, static_cast<DWORD>(std::min(count, kLargestCall)),
                      &written, plain ? nullptr : &overlapped) == 0 ||
            written == 0) {
            handle_->system_position_unknown = true;  // a failed write may have moved it
            return false;
        }
        at += written;
        count -= written;
        if (handle_->positioned) {
            handle_->position += written;
            handle_->system_position = handle_->position;
        }
    }
    return true;
}

bool File::Seek(std::int64_t offset) {
    if (handle_ == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (handle_->positioned) {
        handle_->position = offset;
        return offset >= 0;
    }
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handle_->handle, to, nullptr, FILE_BEGIN) != 0;
}

bool File::IsSameFile(const File& other) const {
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    if (handle_ == nullptr || other.handle_ == nullptr ||
        GetFileInformationByHandle(handle_->handle, &mine) == 0 ||
        GetFileInformationByHandle(other.handle_->handle, &theirs) == 0) {
        return false;
    }
    return mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh &&
           mine.nFileIndexLow == theirs.nFileIndexLow;
}

bool File::Sync() {
    return handle_ != nullptr && FlushFileBuffers(handle_->handle) != 0;
}

bool File::Close() {
    if (handle_ == nullptr) {
        return true;
    }
    const bool closed = CloseHandle(handle_->handle) != 0;
    handle_.reset();
    return closed;
}

}  // namespace qmv::platform
