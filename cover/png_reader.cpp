// PNG pictures through libpng. Palette and grey images are expanded to red, green and blue,
// samples below 8 bits widened to 8 and 16-bit samples cut to their upper 8 bits; a transparency
// chunk or an alpha channel gives a picture with alpha.
//
// libpng reports errors by longjmp to the point set with setjmp. The functions that set it hold
// no object with a destructor, so the jump never skips C++ clean-up; the read handles belong to
// the reader object, whose destructor frees them.
#include <png.h>

#include <csetjmp>

#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"
#include "cover/picture_signatures.h"
#include "platform/shared_library.h"

namespace qmv {
namespace {

// The functions of the library that this reader calls.
#define QMV_PNG_FUNCTIONS(FUNCTION)       \
    FUNCTION(png_create_read_struct)      \
    FUNCTION(png_create_info_struct)      \
    FUNCTION(png_destroy_read_struct)     \
    FUNCTION(png_error)                   \
    FUNCTION(png_get_channels)            \
    FUNCTION(png_get_image_height)        \
    FUNCTION(png_get_image_width)         \
    FUNCTION(png_get_interlace_type)      \
    FUNCTION(png_get_io_ptr)              \
    FUNCTION(png_set_longjmp_fn)          \
    FUNCTION(png_read_info)               \
    FUNCTION(png_read_row)                \
    FUNCTION(png_read_update_info)        \
    FUNCTION(png_set_chunk_cache_max)     \
    FUNCTION(png_set_chunk_malloc_max)    \
    FUNCTION(png_set_expand)              \
    FUNCTION(png_set_gray_to_rgb)         \
    FUNCTION(png_set_interlace_handling)  \
    FUNCTION(png_set_keep_unknown_chunks) \
    FUNCTION(png_set_read_fn)             \
    FUNCTION(png_set_strip_16)            \
    FUNCTION(png_set_user_limits)

QMV_LIBRARY_FUNCTIONS(PngFunctions, QMV_PNG_FUNCTIONS);

// Loaded when the first picture of the format is read; null when the library cannot be had.
const PngFunctions* Png() {
    return platform::LoadFunctionsOnce<PngFunctions>(QMV_LIBPNG16_SONAME);
}

constexpr png_uint_32 kMaxAncillaryChunks = 1000;
constexpr png_alloc_size_t kMaxChunkBytes = std::size_t{8} << 20;

// png_jmpbuf, through the looked-up function.
std::jmp_buf& JumpBuffer(png_structp png) {
    return *Png()->png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

void ReadFromStream(png_structp png, png_bytep out, std::size_t count) {
    auto* source = static_cast<PictureStream*>(Png()->png_get_io_ptr(png));
    if (source->Read(out, count) != count) {
        Png()->png_error(png, "Read Error");
    }
}

// Reads the header chunks and sets up the conversion to 8-bit red, green, blue (and alpha).
// False when libpng reports an error.
bool ReadPngHeader(png_structp png, png_infop info) {
    if (setjmp(JumpBuffer(png)) != 0) {
        return false;
    }
    Png()->png_set_user_limits(png, static_cast<png_uint_32>(kMaxCoverSide),
                               static_cast<png_uint_32>(kMaxCoverSide));
    // Ancillary chunks cannot pile up or inflate beyond a small size, and none is read at all
    // but the transparency chunk that the pixels need: nothing else of them goes into a cover,
    // and libpng reads a text, a suggested palette, EXIF data or a calibration whole however long
    // it is, warning only that it is too large (a 100 MiB suggested palette took 447 MB).
    Png()->png_set_chunk_cache_max(png, kMaxAncillaryChunks);
    Png()->png_set_chunk_malloc_max(png, kMaxChunkBytes);
    Png()->png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    Png()->png_read_info(png, info);
    Png()->png_set_expand(png);
    Png()->png_set_strip_16(png);
    Png()->png_set_gray_to_rgb(png);
    Png()->png_set_interlace_handling(png);
    Png()->png_read_update_info(png, info);
    return true;
}

void ReadAllPasses(png_structp png, CoverRowSink* rows, int height, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = rows->RowBuffer();
            Png()->png_read_row(png, row, nullptr);
            rows->AddRow(row);
        }
    }
}

// Decodes the rows into the sink; an interlaced image is read pass by pass into the same rows.
// False when libpng reports an error, and the row it was decoding keeps what libpng had put
// into it.
bool ReadPngRows(png_structp png, CoverRowSink* rows, int height, int passes) {
    if (setjmp(JumpBuffer(png)) != 0) {
        return false;
    }
    ReadAllPasses(png, rows, height, passes);
    return true;
}

class PngReader final : public ImageFormatReader, CoverRowSource {
public:
    explicit PngReader(const PictureBytes& file) : source_(file) {}
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() override {
        if (png_ != nullptr) {
            Png()->png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
        }
    }

    bool Recognise(FileBytes head, PictureFormat* format) override {
        // The signature is checked here, so that libpng is loaded only for a PNG file.
        if (!HasPngSignature(head) || Png() == nullptr) {
            return false;
        }
        // Null handlers keep libpng's own: messages to standard error, errors by longjmp.
        png_ = Png()->png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png_ == nullptr) {
            return false;
        }
        info_ = Png()->png_create_info_struct(png_);
        if (info_ == nullptr) {
            return false;
        }
        Png()->png_set_read_fn(png_, &source_, ReadFromStream);
        if (!ReadPngHeader(png_, info_)) {
            return false;
        }
        const png_byte channels = Png()->png_get_channels(png_, info_);
        if (channels != 3 && channels != 4) {
            return false;
        }
        format->width = Png()->png_get_image_width(png_, info_);
        format->height = Png()->png_get_image_height(png_, info_);
        format->depth = channels * 8;
        passes_ = Png()->png_get_interlace_type(png_, info_) == PNG_INTERLACE_NONE ? 1 : 7;
        height_ = static_cast<int>(format->height);
        return true;
    }

    void Decode(CoverImage* picture) override {
        PictureRowSink rows(picture);
        SendRows(&rows);
    }

    // An interlaced image comes in passes over the whole picture, so only the others come row by
    // row.
    CoverRowSource* RowSource() override { return passes_ == 1 ? this : nullptr; }
    void SendRows(CoverRowSink* rows) override { ReadPngRows(png_, rows, height_, passes_); }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PictureStream source_;
    int passes_ = 1;
    int height_ = 0;
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakePngReader(const PictureBytes& file) {
    return std::make_unique<PngReader>(file);
}

}  // namespace qmv
