#include "media/media_session.h"

#include <algorithm>
#include <limits>

namespace qmv {
namespace {

// The size of the buffer through which FFmpeg reads the file.
constexpr int kReadBufferBytes = 64 * 1024;
// What FFmpeg may examine at the start of the file to recognise the streams (bytes, and
// microseconds of media). Stream kinds come from the containers' headers; these bounds keep
// opening a large file quick.
constexpr const char* kProbeBytes = "1048576";
constexpr const char* kAnalyzeMicroseconds = "1000000";

}  // namespace

MediaFileReader::MediaFileReader(platform::File file)
    : file_(std::move(file)), size_(std::max<std::int64_t>(file_.Size(), 0)), ceiling_(size_) {}

void MediaFileReader::Limit(std::int64_t floor, std::int64_t ceiling, std::int64_t budget) {
    floor_ = std::clamp<std::int64_t>(floor, 0, size_);
    ceiling_ = std::clamp<std::int64_t>(ceiling, floor_, size_);
    budget_ = budget;
    stopped_ = false;
}

int MediaFileReader::Read(void* reader, std::uint8_t* data, int count) {
    auto& self = *static_cast<MediaFileReader*>(reader);
    if (self.budget_ <= 0) {
        self.stopped_ = true;
        return AVERROR_EOF;
    }
    const std::int64_t wanted = std::min({static_cast<std::int64_t>(std::max(count, 0)),
                                          self.ceiling_ - self.position_, self.budget_});
    if (wanted <= 0) {
        return AVERROR_EOF;
    }
    if (self.file_position_ != self.position_) {
        if (!self.file_.Seek(self.position_)) {
            return AVERROR(EIO);
        }
        self.file_position_ = self.position_;
    }
    const std::int64_t got = self.file_.Read(data, static_cast<std::size_t>(wanted));
    if (got < 0) {
        return AVERROR(EIO);
    }
    if (got == 0) {
        return AVERROR_EOF;
    }
    self.position_ += got;
    self.file_position_ = self.position_;
    self.budget_ -= got;
    return static_cast<int>(got);
}

std::int64_t MediaFileReader::Seek(void* reader, std::int64_t offset, int whence) {
    auto& self = *static_cast<MediaFileReader*>(reader);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        return self.size_;
    }
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = self.position_;
    } else if (whence == SEEK_END) {
        base = self.size_;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    // Offsets come from the file's own fields: a sum that does not fit is no position.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) ||
        base + offset < 0 || base + offset > self.size_) {
        return AVERROR(EINVAL);
    }
    // A demuxer that lost its way goes back to where it last understood the file; inside a
    // range it starts again from the range's start instead, and finds its way from there.
    self.position_ = std::max(base + offset, self.floor_);
    return self.position_;
}

std::unique_ptr<MediaSession> MediaSession::Open(const std::string& path,
                                                 const ProbeSettings& settings) {
    if (!platform::IsRegularFile(path)) {
        return nullptr;
    }
    auto session = std::make_unique<MediaSession>(OpenKey());
    session->settings_ = settings;
    session->library_ = MediaLibrary::Load(settings.libraries);
    if (!session->library_) {
        return nullptr;
    }
    const MediaFunctions& av = session->Av();
    // FFmpeg reports what it finds odd through its log, which writes to the console.
    av.av_log_set_level(AV_LOG_QUIET);

    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) {
        return nullptr;
    }
    session->reader_ = std::make_unique<MediaFileReader>(std::move(file));
    MediaFileReader& reader = *session->reader_;
    reader.Limit(0, reader.Size(), settings.open_read_limit);

    auto* buffer = static_cast<unsigned char*>(av.av_malloc(kReadBufferBytes));
    if (buffer == nullptr) {
        return nullptr;
    }
    session->io_ = av.avio_alloc_context(buffer, kReadBufferBytes, 0, &reader,
                                         &MediaFileReader::Read, nullptr, &MediaFileReader::Seek);
    if (session->io_ == nullptr) {
        av.av_free(buffer);
        return nullptr;
    }
    session->format_ = av.avformat_alloc_context();
    if (session->format_ == nullptr) {
        return nullptr;
    }
    session->format_->pb = session->io_;
    session->format_->flags |= AVFMT_FLAG_CUSTOM_IO;

    // Formats that refer to other files (playlists) may open only local files: a media file
    // cannot lead the probe onto the network.
    AVDictionary* options = nullptr;
    const bool options_set =
        av.av_dict_set(&options, "protocol_whitelist", "file", 0) >= 0 &&
        av.av_dict_set(&options, "probesize", kProbeBytes, 0) >= 0 &&
        av.av_dict_set(&options, "analyzeduration", kAnalyzeMicroseconds, 0) >= 0;
    // On failure avformat_open_input frees the format context and sets the pointer to null.
    const bool opened =
        options_set && av.avformat_open_input(&session->format_, "", nullptr, &options) >= 0;
    av.av_dict_free(&options);
    if (!opened) {
        return nullptr;
    }
    // A failure here (a damaged stream, the read budget spent) leaves what the headers told.
    av.avformat_find_stream_info(session->format_, nullptr);
    return session;
}

MediaSession::~MediaSession() {
    if (!library_) {
        return;
    }
    const MediaFunctions& av = Av();
    if (format_ != nullptr) {
        av.avformat_close_input(&format_);
    }
    if (io_ != nullptr) {
        // FFmpeg may have replaced the buffer it was given; the context holds the current one.
        av.av_free(io_->buffer);
        av.avio_context_free(&io_);
    }
}

}  // namespace qmv
