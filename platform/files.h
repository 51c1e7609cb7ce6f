// Files as the pipelines and the run driver use them: size queries, and open files that read and
// write whole buffers with 64-bit sizes and positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qmv::platform {

// What QueryFileSize gives in place of a size: both below zero, so that `size < 0` tells that
// there is no file to read.
inline constexpr std::int64_t kNoSuchFile = -1;    // nothing there (the empty path included)
inline constexpr std::int64_t kPathIsFolder = -2;  // a directory stands under the path

// Size of the file at path in bytes; kNoSuchFile or kPathIsFolder when there is no file to size.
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

// True when error is the system's code for a path under which nothing stands.
bool IsNoSuchFileError(int error);

// Opens each of standard input, output and error that is closed on the null device, so that no
// file the process opens later takes one of their numbers (and with it the console lines). Writes
// to such a descriptor still fail, as they did while it was closed. Where the system has more to
// set up for them, the standard streams then carry the tools' bytes as they are: no line ends
// translated, and a console that shows them as the UTF-8 they are, until the process ends.
void OpenClosedStandardDescriptors();

// The system's text for an error code ("No such file or directory").
std::string ErrorText(int code);

// An open file, closed when the object goes away. What the system knows it by stays inside the
// platform's own code.
class File {
public:
    File();  // closed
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
    // Opens an existing file for writing, without creating it and without changing a byte of it:
    // the caller first compares it with its source (IsSameFile).
    static File OpenExistingForWriting(const std::string& path);
    // The process's standard output as a file of its own (a duplicate descriptor).
    static File StandardOutput();

    bool IsOpen() const { return handle_ != nullptr; }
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
    // Every ReadAt of the system follows this one: where the bytes go, how many, from where; the
    // number read, -1 on an error.
    std::int64_t ReadAt(void* data, std::size_t count, std::int64_t offset) const;
    // Writes all count bytes; false when the system refuses any of them (a full disk).
    bool Write(const void* data, std::size_t count);
    // Moves the position to offset from the start.
    bool Seek(std::int64_t offset);
    // True when both are open on the same file, whatever paths or links led to it.
    bool IsSameFile(const File& other) const;
    // Has the system write the file's data to its disk; false when that fails (a full disk).
    bool Sync();
    // Closes the file; false when the system reports an error, which may mean lost data.
    bool Close();

private:
    friend class UnfinishedFile;
    // The system's handle of the open file, defined by each platform's implementation; none
    // while the file is closed.
    struct Handle;
    // Takes handle, the result of an open; a failed one (none) keeps its error code at once,
    // before any later call can change it.
    explicit File(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
    int open_error_ = 0;
};

// A new file written under a name of its own in the folder of its final path, and put under that
// path only once it is complete: no half-written file ever stands under the final name, and a file
// there stays as it was until then. Its name is the final name (cut to fit when long) followed by
// ".unfinished-" and six random letters or digits, so that one left behind by a killed run or a
// power cut is seen for what it is. Until it is put in place it is removed when the object goes
// away, and when a hang-up, Ctrl+C or a termination signal ends the process (for the most recently
// created one).
class UnfinishedFile {
public:
    UnfinishedFile() = default;
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;
    ~UnfinishedFile();

    // Creates the file for final_path, with the permissions and, where the system allows, the owner
    // of like (the file it is to replace) when given. A final_path that is a symbolic link to a
    // file is followed: that file is the one replaced, and the link stays. False, with
    // LastErrorCode, when the file cannot be created.
    bool Create(const std::string& final_path, const File* like = nullptr);

    bool IsCreated() const { return !path_.empty(); }
    File& file() { return file_; }

    // Puts the file, closed, under its final path: in place of a file there when replace is true;
    // otherwise only while the name is free, failing (a file exists) when a file has appeared
    // under it meanwhile. False, with LastErrorCode, when the file stays unfinished.
    bool PutInPlace(bool replace);

private:
    File file_;
    std::string path_;        // the unfinished file's own path; empty once in place or removed
    std::string final_path_;  // where it goes
};

}  // namespace qmv::platform
