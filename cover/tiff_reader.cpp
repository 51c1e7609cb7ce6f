// TIFF pictures through libtiff's RGBA image reader, which applies the file's photometric
// interpretation and orientation; always held with alpha. The old-style JPEG and the old deflate
// compressions are refused. libtiff's messages go to standard error through its own handlers.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "cover/image_format_reader.h"

namespace qmv {
namespace {

constexpr std::uint16_t kOldJpegCompression = 6;
constexpr std::uint16_t kOldDeflateCompression = 32946;
// The most libtiff may allocate at once for its strips, tiles and tables.
constexpr auto kMaxSingleAllocation = static_cast<tmsize_t>(kMaxCoverPixelBytes);

struct MemoryFile {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

MemoryFile* FileOf(thandle_t handle) {
    return static_cast<MemoryFile*>(handle);
}

tmsize_t ReadFile(thandle_t handle, void* out, tmsize_t count) {
    MemoryFile* file = FileOf(handle);
    if (count < 0) {
        return -1;
    }
    const std::size_t taken =
        std::min(static_cast<std::size_t>(count), file->size - file->position);
    if (taken == 0) {
        return 0;
    }
    std::memcpy(out, file->data + file->position, taken);
    file->position += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t RefuseWrite(thandle_t /*handle*/, void* /*data*/, tmsize_t /*count*/) {
    return -1;
}

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    MemoryFile* file = FileOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = file->size;
    }
    // Offsets arrive unsigned; a backward move from the current position or the end wraps.
    const std::uint64_t target = base + offset;
    if (target > file->size) {
        return static_cast<toff_t>(-1);
    }
    file->position = static_cast<std::size_t>(target);
    return target;
}

int CloseFile(thandle_t /*handle*/) {
    return 0;
}

toff_t SizeOfFile(thandle_t handle) {
    return FileOf(handle)->size;
}

int RefuseMap(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) {
    return 0;
}

void NoUnmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

class TiffReader final : public ImageFormatReader {
public:
    TiffReader() = default;
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;
    ~TiffReader() override {
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
        }
    }

    bool Recognise(FileBytes file, PictureFormat* format) override {
        source_ = {file.data(), file.size(), 0};
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            return false;
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
        // "m": the bytes are already in memory, so libtiff need not map them.
        tiff_ = TIFFClientOpenExt("cover", "rm", &source_, ReadFile, RefuseWrite, SeekFile,
                                  CloseFile, SizeOfFile, RefuseMap, NoUnmap, options);
        TIFFOpenOptionsFree(options);
        if (tiff_ == nullptr) {
            return false;
        }
        std::uint16_t compression = COMPRESSION_NONE;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
        if (compression == kOldJpegCompression || compression == kOldDeflateCompression ||
            TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height) != 1) {
            return false;
        }
        format->width = width;
        format->height = height;
        format->depth = 32;
        return true;
    }

    void Decode(CoverImage* picture) override {
        // The reader writes each pixel as one 32-bit word with red in the low byte; the words
        // are written into the picture's own memory and then laid out as bytes in place.
        auto* raster = static_cast<std::uint32_t*>(static_cast<void*>(picture->pixels.get()));
        TIFFReadRGBAImageOriented(tiff_, static_cast<std::uint32_t>(picture->width),
                                  static_cast<std::uint32_t>(picture->height), raster,
                                  ORIENTATION_TOPLEFT, 0);
        const std::size_t count =
            static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
        std::uint8_t* at = picture->pixels.get();
        for (std::size_t i = 0; i < count; ++i, at += 4) {
            std::uint32_t word;
            std::memcpy(&word, at, sizeof(word));
            at[0] = static_cast<std::uint8_t>(TIFFGetR(word));
            at[1] = static_cast<std::uint8_t>(TIFFGetG(word));
            at[2] = static_cast<std::uint8_t>(TIFFGetB(word));
            at[3] = static_cast<std::uint8_t>(TIFFGetA(word));
        }
    }

private:
    TIFF* tiff_ = nullptr;
    MemoryFile source_{};
};

}  // namespace

ReadResult ReadAsTiff(FileBytes file) {
    TiffReader reader;
    return ReadWith(reader, file);
}

}  // namespace qmv
