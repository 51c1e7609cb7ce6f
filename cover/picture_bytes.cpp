/*
 * Gives picture readers one way to get at bytes that lie in memory or in an open file. A null
 * file_ marks the memory case, and ReadAt and Head choose their source by it. PictureStream sits
 * on top: it hands out the head directly when that is the whole picture, and otherwise refills its
 * buffer through ReadAt. A stream keeps a reference to its PictureBytes, which in turn points at
 * the File or memory, so each must outlive its user.
 */
#include "cover/picture_bytes.h"

#include <algorithm>
#include <cstring>

namespace qmv {

PictureBytes::PictureBytes(const platform::File& file, std::uint64_t size)
    : file_(&file), size_(size) {
    ReadHead();
}

PictureBytes::PictureBytes(const PictureBytes& whole, std::uint64_t offset, std::uint64_t size)
    : file_(whole.file_), file_offset_(whole.file_offset_ + offset), size_(size) {
    if (file_ == nullptr) {
        bytes_ =
            whole.bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    } else {
        ReadHead();
    }
}

void PictureBytes::ReadHead() {
    // Goes through ReadAt, so size_ and file_offset_ must already be set.
    const std::int64_t got = ReadAt(head_.data(), head_.size(), 0);
    head_size_ = got > 0 ? static_cast<std::size_t>(got) : 0;  // a head that cannot be read: none
}

FileBytes PictureBytes::Head() const {
    return file_ == nullptr ? bytes_ : FileBytes(head_.data(), head_size_);
}

std::int64_t PictureBytes::ReadAt(void* out, std::size_t count, std::int64_t offset) const {
    if (offset < 0) {
        return -1;
    }
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= size_) {
        return 0;
    }
    // Stops at the end of this range, not of the file: with size_ 1,000, asking for 200 at 900
    // copies 100. Without this a part would run on into its neighbour's bytes.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - at));
    if (file_ == nullptr) {
        std::memcpy(out, bytes_.data() + at, count);
        return static_cast<std::int64_t>(count);
    }
    return file_->ReadAt(out, count, static_cast<std::int64_t>(file_offset_ + at));
}

FileBytes PictureStream::Next() {
    // position_ is already past these bytes, so they must go out before anything new is read.
    if (!buffered_.empty()) {
        const FileBytes next = buffered_;
        buffered_ = {};
        return next;
    }
    const FileBytes whole = bytes_.Head();
    // All the bytes are at hand (in memory, or a file no longer than its head): everything left,
    // where it lies.
    if (whole.size() == bytes_.Size()) {
        // A start beyond the end is pulled back to it, giving an empty span.
        const std::uint64_t at = std::min<std::uint64_t>(position_, whole.size());
        position_ = whole.size();
        return whole.subspan(static_cast<std::size_t>(at));
    }
    if (!buffer_) {
        buffer_ = AllocateZeroedBytes(kBufferBytes);
        if (!buffer_) {
            return {};
        }
    }
    // A read error ends the stream as its end does.
    const std::int64_t read =
        bytes_.ReadAt(buffer_.get(), kBufferBytes, static_cast<std::int64_t>(position_));
    const std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
    position_ += got;
    // The span points into buffer_, so the next refill overwrites what it shows.
    return {buffer_.get(), got};
}

std::size_t PictureStream::ReadAcrossBuffers(void* out, std::size_t count) {
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t copied = 0;
    while (copied < count) {
        if (buffered_.empty()) {
            buffered_ = Next();
            if (buffered_.empty()) {
                break;
            }
        }
        const std::size_t taken = std::min(count - copied, buffered_.size());
        std::memcpy(to + copied, buffered_.data(), taken);
        buffered_ = buffered_.subspan(taken);
        copied += taken;
    }
    return copied;
}

}  // namespace qmv
