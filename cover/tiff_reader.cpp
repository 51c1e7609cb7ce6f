// TIFF pictures through libtiff's RGBA image reader, which applies the file's photometric
// interpretation and orientation; always held with alpha. The old-style JPEG and the old deflate
// compressions are refused. libtiff reads the file piece by piece as it goes. Its messages go to
// standard error through its own handlers, and only for files that begin like a TIFF file.
#include <tiffio.h>

#include <cstring>

#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"
#include "cover/picture_orientation.h"
#include "cover/picture_signatures.h"
#include "platform/shared_library.h"

namespace qmv {
namespace {

// The functions of the library that this reader calls.
#define QMV_TIFF_FUNCTIONS(FUNCTION)              \
    FUNCTION(TIFFClientOpenExt)                   \
    FUNCTION(TIFFClose)                           \
    FUNCTION(TIFFGetField)                        \
    FUNCTION(TIFFGetFieldDefaulted)               \
    FUNCTION(TIFFIsTiled)                         \
    FUNCTION(TIFFOpenOptionsAlloc)                \
    FUNCTION(TIFFOpenOptionsFree)                 \
    FUNCTION(TIFFOpenOptionsSetMaxSingleMemAlloc) \
    FUNCTION(TIFFReadBufferSetup)                 \
    FUNCTION(TIFFReadRGBAImageOriented)           \
    FUNCTION(TIFFStripSize64)                     \
    FUNCTION(TIFFTileSize64)
QMV_LIBRARY_FUNCTIONS(TiffFunctions, QMV_TIFF_FUNCTIONS);

// Loaded when the first picture of the format is read; null when the library cannot be had.
const TiffFunctions* Tiff() {
    return platform::LoadFunctionsOnce<TiffFunctions>(QMV_LIBTIFF_SONAME);
}

// The most libtiff may allocate at once for its strips, tiles and tables.
constexpr auto kMaxSingleAllocation = static_cast<tmsize_t>(kMaxCoverWorkingBytes);

// Where libtiff reads: the picture's bytes and a position in them.
struct FilePosition {
    const PictureBytes* bytes = nullptr;
    std::uint64_t position = 0;
};

FilePosition* PositionOf(thandle_t handle) {
    return static_cast<FilePosition*>(handle);
}

// A read that the file cannot give whole gives nothing: a strip or tile cut short by the end of
// the file is then left out as a whole, as libtiff does with one in memory, rather than read in
// part over what its buffer held before.
tmsize_t ReadFile(thandle_t handle, void* out, tmsize_t count) {
    FilePosition* at = PositionOf(handle);
    if (count < 0 || static_cast<std::uint64_t>(count) > at->bytes->Size() - at->position) {
        return count < 0 ? -1 : 0;
    }
    // A read error is told as the library's own -1.
    const std::int64_t got = at->bytes->ReadAt(out, static_cast<std::size_t>(count),
                                               static_cast<std::int64_t>(at->position));
    if (got > 0) {
        at->position += static_cast<std::uint64_t>(got);
    }
    return static_cast<tmsize_t>(got);
}

tmsize_t RefuseWrite(thandle_t /*handle*/, void* /*data*/, tmsize_t /*count*/) {
    return -1;
}

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    FilePosition* at = PositionOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = at->position;
    } else if (whence == SEEK_END) {
        base = at->bytes->Size();
    }
    // Offsets arrive unsigned; a backward move from the current position or the end wraps.
    const std::uint64_t target = base + offset;
    if (target > at->bytes->Size()) {
        return static_cast<toff_t>(-1);
    }
    at->position = target;
    return target;
}

int CloseFile(thandle_t /*handle*/) {
    return 0;
}

toff_t SizeOfFile(thandle_t handle) {
    return PositionOf(handle)->bytes->Size();
}

// libtiff reads the file through ReadFile, never from a mapping ("m" in the open mode).
int RefuseMap(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) {
    return 0;
}

void NoUnmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

// The buffer libtiff's RGBA reader allocates for one strip or tile: for separate planes, one
// for each of up to four samples.
std::uint64_t LargestReadBuffer(TIFF* tiff) {
    const std::uint64_t unit =
        Tiff()->TIFFIsTiled(tiff) ? Tiff()->TIFFTileSize64(tiff) : Tiff()->TIFFStripSize64(tiff);
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    Tiff()->TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    return planar == PLANARCONFIG_SEPARATE ? 4 * unit : unit;
}

class TiffReader final : public ImageFormatReader {
public:
    explicit TiffReader(const PictureBytes& file) : source_{&file, 0} {}
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;
    ~TiffReader() override {
        if (tiff_ != nullptr) {
            Tiff()->TIFFClose(tiff_);
        }
    }

    bool Recognise(FileBytes head, PictureFormat* format) override {
        if (!HasTiffSignature(head) || Tiff() == nullptr) {
            return false;
        }
        TIFFOpenOptions* options = Tiff()->TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            return false;
        }
        Tiff()->TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
        tiff_ = Tiff()->TIFFClientOpenExt("cover", "rm", &source_, ReadFile, RefuseWrite, SeekFile,
                                          CloseFile, SizeOfFile, RefuseMap, NoUnmap, options);
        Tiff()->TIFFOpenOptionsFree(options);
        if (tiff_ == nullptr) {
            return false;
        }
        std::uint16_t compression = COMPRESSION_NONE;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        Tiff()->TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
        if (IsRefusedTiffCompression(compression) ||
            Tiff()->TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            Tiff()->TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height) != 1 ||
            LargestReadBuffer(tiff_) > kMaxCoverWorkingBytes) {
            return false;
        }
        // libtiff 4.5 reads an uncompressed tile into a buffer of its own rounded up to 1,024
        // bytes, and then refuses the tile for not filling that buffer ("Invalid tile byte count
        // ... Expected 4608, got 5120" for 48 by 32 RGB pixels), so that the picture would come
        // out with nothing of the file in it. A buffer of the tile's own size, given here, is
        // filled exactly.
        if (Tiff()->TIFFIsTiled(tiff_) && compression == COMPRESSION_NONE) {
            const std::uint64_t tile_bytes = Tiff()->TIFFTileSize64(tiff_);
            tile_buffer_ = AllocateZeroedBytes(static_cast<std::size_t>(tile_bytes));
            if (!tile_buffer_ || !Tiff()->TIFFReadBufferSetup(tiff_, tile_buffer_.get(),
                                                              static_cast<tmsize_t>(tile_bytes))) {
                return false;
            }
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
        Tiff()->TIFFReadRGBAImageOriented(tiff_, static_cast<std::uint32_t>(picture->width),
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
        // libtiff's RGBA reader takes orientations 5 to 8 for 1 to 4: it mirrors or flips the
        // raster as for those, but leaves it untransposed. What is left to do is a transposition
        // across one diagonal (5, 7) or the other (6, 8).
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        Tiff()->TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &orientation);
        if (orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTBOT) {
            OrientCoverImage(picture, kLeftTop);
        } else if (orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_LEFTBOT) {
            OrientCoverImage(picture, kRightBottom);
        }
    }

private:
    FilePosition source_;
    ZeroedBytes tile_buffer_;  // libtiff's buffer for an uncompressed tile, freed after it closes
    TIFF* tiff_ = nullptr;
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakeTiffReader(const PictureBytes& file) {
    return std::make_unique<TiffReader>(file);
}

}  // namespace qmv
