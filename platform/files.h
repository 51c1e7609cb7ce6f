// Files as the pipelines and the run driver use them: size queries, and open files that read and
// write whole buffers with 64-bit sizes and positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmv::platform {

// Size of the file at path in bytes; -1 when there is no such file (the empty path included),
// -2 when the path names a directory.
std::int64_t QueryFileSize(const std::string& path);

// True when anything stands under path, a directory or a symbolic link (even a dangling one)
// included.
bool PathExists(const std::string& path);

// True when path names a regular file, links followed: a pipe, a FIFO, a device or a directory is
// none. Decided without opening the file, so that a FIFO without a writer is not waited on.
bool IsRegularFile(const std::string& path);

// True when path itself (not a link to it) is a FIFO in the file system: opening it for reading
// waits until a program opens it for writing. A pipe reached through /dev/fd is none.
bool IsNamedFifo(const std::string& path);

// The operating system's code for the last failed operation of this thread.
int LastErrorCode();

// The system's text for an error code ("No such file or directory").
std::string ErrorText(int code);

// An open file descriptor, closed when the object goes away.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing file for reading only; a closed File when that fails.
    static File OpenForReading(const std::string& path);
    // Opens path for reading when it is a regular file; a closed File for anything else (a
    // missing file, a folder, a FIFO or a device, whose reading could wait without end). Never
    // waits for a writer.
    static File OpenRegularFile(const std::string& path);
    // The process's standard input, as a File of its own: closing it leaves standard input open.
    static File OpenStandardInput();
    // Opens path for writing, creating it when it does not exist, without truncating it: the
    // caller first compares it with its source (IsSameFile) and then calls Truncate.
    static File OpenForWriting(const std::string& path);
    // Creates path for writing; fails when anything already stands under that name (a symbolic
    // link included), so that nothing existing is ever written through.
    static File CreateNew(const std::string& path);
    // The process's standard output as a file of its own (a duplicate descriptor).
    static File StandardOutput();

    bool IsOpen() const { return fd_ >= 0; }
    // The system's error code of the open that failed; 0 for a file that opened.
    int OpenError() const { return open_error_; }
    // Size in bytes, -1 on failure.
    std::int64_t Size() const;
    // True for a regular file, whose size is known before it is read; false for a pipe, a FIFO
    // or a device, which can be read only once, to its end.
    bool HasKnownSize() const;
    // Reads up to count bytes and gives the number read: fewer only at the end of the file,
    // -1 on an error.
    std::int64_t Read(void* data, std::size_t count);
    // Reads up to count bytes at offset without moving the position, safe from several threads
    // at once: the number read (fewer only at the end of the file), -1 on an error.
    std::int64_t ReadAt(void* data, std::size_t count, std::int64_t offset) const;
    // Writes all count bytes; false when the system refuses any of them (a full disk).
    bool Write(const void* data, std::size_t count);
    // Moves the position to offset from the start.
    bool Seek(std::int64_t offset);
    // True when both are open on the same file, whatever paths or links led to it.
    bool IsSameFile(const File& other) const;
    // Cuts the file to zero bytes.
    bool Truncate();
    // Closes the file; false when the system reports an error, which may mean lost data.
    bool Close();

private:
    // Takes fd, the result of an open; a failed one (-1) keeps its error code at once, before any
    // later call can change it.
    explicit File(int fd) : fd_(fd), open_error_(fd < 0 ? LastErrorCode() : 0) {}
    int fd_ = -1;
    int open_error_ = 0;
};

}  // namespace qmv::platform
