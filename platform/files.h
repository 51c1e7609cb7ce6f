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

// True when path names a regular file, links followed: a pipe, a FIFO, a device or a directory is
// none. Decided without opening the file, so that a FIFO without a writer is not waited on.
bool IsRegularFile(const std::string& path);

// The operating system's code for the last failed operation of this thread.
int LastErrorCode();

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
    // Opens path for writing, creating it when it does not exist, without truncating it: the
    // caller first compares it with its source (IsSameFile) and then calls Truncate.
    static File OpenForWriting(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    // Size in bytes, -1 on failure.
    std::int64_t Size() const;
    // Reads up to count bytes and gives the number read: fewer only at the end of the file,
    // -1 on an error.
    std::int64_t Read(void* data, std::size_t count);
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
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace qmv::platform
