// One media file opened with FFmpeg's demuxers, read through the session's own file reader so
// that the probe decides which bytes FFmpeg may read: a byte range and a read budget. Nothing the
// probe does depends on the clock, so that a file gives the same length on every machine, busy or
// quiet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/media_library.h"
#include "media/media_probe.h"
#include "platform/files.h"

namespace qmv {

// How much a probe may read and spend. The defaults suit files of any size; tests make the
// windows small so that small files show what large files do.
struct ProbeSettings {
    // Bytes read at each look into the file when its streams' ends are searched.
    std::int64_t window_bytes = std::int64_t{1} << 20;
    // Bytes FFmpeg may read while it opens the file and recognises its streams.
    std::int64_t open_read_limit = std::int64_t{64} << 20;
    // Bytes read when a file's packets are counted from its start, where its format gives the
    // packets no timestamps of their own. The rest of a file longer than that is sampled.
    std::int64_t count_read_limit = kCountReadLimit;
    MediaLibraryNames libraries = DefaultMediaLibraryNames();
};

// The session's reader of the file, handed to FFmpeg as its I/O. Reads stay inside a range of
// the file: a seek before the range lands on its start, and a read at its end gives the end of
// the file. Reads also end when the budget of bytes is spent.
class MediaFileReader {
public:
    explicit MediaFileReader(platform::File file);

    std::int64_t Size() const { return size_; }
    // Lets reads cover only [floor, ceiling) and at most budget bytes; clears Stopped.
    void Limit(std::int64_t floor, std::int64_t ceiling, std::int64_t budget);
    // True when a read was refused by the budget since the last Limit: the end FFmpeg then saw
    // was not the end of the range.
    bool Stopped() const { return stopped_; }

    static int Read(void* reader, std::uint8_t* data, int count);
    static std::int64_t Seek(void* reader, std::int64_t offset, int whence);

private:
    platform::File file_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;       // where FFmpeg's next read begins
    std::int64_t file_position_ = 0;  // where the open file stands
    std::int64_t floor_ = 0;
    std::int64_t ceiling_ = 0;
    std::int64_t budget_ = 0;
    bool stopped_ = false;
};

class MediaSession {
public:
    // Opens the regular file at path and recognises its streams; nothing when FFmpeg cannot be
    // loaded or the file cannot be opened or is no media file FFmpeg knows. A pipe, a FIFO or a
    // device is never opened: it could be read only once, and the run needs its bytes.
    static std::unique_ptr<MediaSession> Open(const std::string& path,
                                              const ProbeSettings& settings);

    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;
    ~MediaSession();

    const MediaFunctions& Av() const { return library_->Functions(); }
    AVFormatContext& Format() { return *format_; }
    MediaFileReader& Reader() { return *reader_; }
    const ProbeSettings& Settings() const { return settings_; }

    // Only Open makes sessions.
    class OpenKey {
        friend class MediaSession;
        OpenKey() = default;
    };
    explicit MediaSession(OpenKey) {}

private:
    ProbeSettings settings_;
    std::optional<MediaLibrary> library_;
    std::unique_ptr<MediaFileReader> reader_;
    AVIOContext* io_ = nullptr;          // freed by the destructor, after the format
    AVFormatContext* format_ = nullptr;  // closed by the destructor
};

}  // namespace qmv
