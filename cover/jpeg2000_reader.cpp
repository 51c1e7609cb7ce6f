// Raw JPEG 2000 codestreams through OpenJPEG. The recognition test decodes the first band of
// rows, so that a codestream OpenJPEG cannot decode is no picture. Components 0 to 2 are red,
// green and blue, component 3 alpha; samples are brought to 8 bits by their upper bits.
// OpenJPEG's messages are discarded. OpenJPEG reads the codestream from the file's bytes in
// memory or, for a cover file, from the open file.
#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "common/byte_order.h"
#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"
#include "platform/shared_library.h"

namespace qmv {
namespace {

// The functions of the library that this reader calls.
#define QMV_OPENJPEG_FUNCTIONS(FUNCTION)         \
    FUNCTION(opj_create_decompress)              \
    FUNCTION(opj_decode)                         \
    FUNCTION(opj_destroy_codec)                  \
    FUNCTION(opj_end_decompress)                 \
    FUNCTION(opj_image_destroy)                  \
    FUNCTION(opj_read_header)                    \
    FUNCTION(opj_set_decode_area)                \
    FUNCTION(opj_set_default_decoder_parameters) \
    FUNCTION(opj_set_error_handler)              \
    FUNCTION(opj_set_info_handler)               \
    FUNCTION(opj_set_warning_handler)            \
    FUNCTION(opj_setup_decoder)                  \
    FUNCTION(opj_stream_create)                  \
    FUNCTION(opj_stream_destroy)                 \
    FUNCTION(opj_stream_set_read_function)       \
    FUNCTION(opj_stream_set_seek_function)       \
    FUNCTION(opj_stream_set_skip_function)       \
    FUNCTION(opj_stream_set_user_data)           \
    FUNCTION(opj_stream_set_user_data_length)
QMV_LIBRARY_FUNCTIONS(OpenJpegFunctions, QMV_OPENJPEG_FUNCTIONS);

// Loaded when the first picture of the format is read; null when the library cannot be had.
const OpenJpegFunctions* OpenJpeg() {
    return platform::LoadFunctionsOnce<OpenJpegFunctions>(QMV_LIBOPENJP2_SONAME);
}

// OpenJPEG keeps every decoded sample as a 32-bit integer, four times the picture's own memory,
// and keeps a record for every component of every tile as soon as it reads the main header. So
// the tiles a file may declare are bounded before OpenJPEG sees it, and the picture is decoded
// in bands of rows whose samples take at most kMaxBandBytes. A codestream of one tile keeps one
// codec for all bands, which holds the tile's coded data once and reads the file once, so its
// bands can be smaller. Besides the coded data that codec keeps state for every code-block of the
// tile, which the band height hardly changes: in trials with a 4096 by 4096 RGBA tile (37.6 MB
// of coded data) OpenJPEG's peak was 106 MB at bands of kMaxOneTileBandBytes, 132 MB at half and
// 115 MB at twice that height; a pass of its own for each band took 86 MB but 3.6 times the time.
constexpr std::uint64_t kMaxTileComponents = 8192;
constexpr std::uint64_t kMaxBandBytes = kMaxCoverWorkingBytes / 4;
constexpr std::uint64_t kMaxOneTileBandBytes = kMaxCoverWorkingBytes / 16;
// What a codestream of one tile decoded in one go needs beside its samples and its coded data is
// left this much room (OpenJPEG's records took under 1 MB in trials).
constexpr std::uint64_t kWholeDecodeSlack = kMaxCoverWorkingBytes / 16;
// Decoding in bands takes OpenJPEG about a second for every 6 million samples, even for a
// codestream of a hundred bytes whose tile holds no coded data: pictures of more samples are
// refused, so that every cover run ends within seconds.
constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 26;

// The image and tile size marker's fields up to the component count, behind the start of a raw
// codestream: all that recognition reads before OpenJPEG sees the file.
constexpr std::size_t kSizeFields = 4 + 2 + 2 + 8 * 4 + 2;

// The number of tiles that the image and tile size marker behind the start of a raw codestream
// declares, read before OpenJPEG sees it; 0 unless the image has 3 or 4 components and its tiles
// stay within the bound above.
std::uint64_t DeclaredTiles(FileBytes file) {
    if (file.size() < kSizeFields) {
        return 0;
    }
    const std::uint8_t* siz = file.data() + 4;
    const std::uint64_t width = LoadBE32(siz + 4);
    const std::uint64_t height = LoadBE32(siz + 8);
    const std::uint64_t tile_width = LoadBE32(siz + 20);
    const std::uint64_t tile_height = LoadBE32(siz + 24);
    const std::uint64_t tile_x = LoadBE32(siz + 28);
    const std::uint64_t tile_y = LoadBE32(siz + 32);
    const std::uint64_t components = LoadBE16(siz + 36);
    if ((components != 3 && components != 4) || tile_width == 0 || tile_height == 0 ||
        tile_x >= width || tile_y >= height) {
        return 0;
    }
    const std::uint64_t across = (width - tile_x + tile_width - 1) / tile_width;
    const std::uint64_t down = (height - tile_y + tile_height - 1) / tile_height;
    // Each factor is below 2^32, so the product of the first two cannot overflow.
    const std::uint64_t tiles = across * down;
    return tiles * components <= kMaxTileComponents ? tiles : 0;
}

// A read position in the codestream, OpenJPEG's stream's user data.
struct StreamPosition {
    const PictureBytes* source = nullptr;
    std::uint64_t position = 0;
};

OPJ_SIZE_T ReadStream(void* out, OPJ_SIZE_T count, void* user) {
    auto* at = static_cast<StreamPosition*>(user);
    const std::int64_t got =
        at->source->ReadAt(out, count, static_cast<std::int64_t>(at->position));
    if (got <= 0) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    at->position += static_cast<std::uint64_t>(got);
    return static_cast<OPJ_SIZE_T>(got);
}

OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user) {
    auto* at = static_cast<StreamPosition*>(user);
    const auto left = static_cast<OPJ_OFF_T>(at->source->Size() - at->position);
    const auto back = -static_cast<OPJ_OFF_T>(at->position);
    const OPJ_OFF_T moved = std::clamp(count, back, left);
    at->position = static_cast<std::uint64_t>(static_cast<OPJ_OFF_T>(at->position) + moved);
    return moved;
}

OPJ_BOOL SeekStream(OPJ_OFF_T position, void* user) {
    auto* at = static_cast<StreamPosition*>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > at->source->Size()) {
        return OPJ_FALSE;
    }
    at->position = static_cast<std::uint64_t>(position);
    return OPJ_TRUE;
}

void DiscardMessage(const char* /*message*/, void* /*user*/) {}

// The sample brought to 0..255: signed samples are moved up by half their range, deeper ones cut
// to their upper 8 bits, shallower ones moved up to the top of the byte.
std::uint8_t EightBitSample(OPJ_INT32 value, const opj_image_comp_t& component) {
    const int precision = static_cast<int>(component.prec);
    std::int64_t sample = value;
    if (component.sgnd != 0) {
        sample += std::int64_t{1} << (precision - 1);
    }
    sample = std::clamp<std::int64_t>(sample, 0, (std::int64_t{1} << precision) - 1);
    if (precision > 8) {
        sample >>= precision - 8;
    } else {
        sample <<= 8 - precision;
    }
    return static_cast<std::uint8_t>(sample);
}

// What a pass decodes: the rows asked for, or the whole image in one go.
enum class DecodeArea { kRows, kWholeImage };

// One pass of OpenJPEG over the codestream: the main header, then the decoding of all of the
// image or of a band of its rows.
class Codestream {
public:
    Codestream() = default;
    Codestream(const Codestream&) = delete;
    Codestream& operator=(const Codestream&) = delete;
    ~Codestream() {
        if (image_ != nullptr) {
            OpenJpeg()->opj_image_destroy(image_);
        }
        if (stream_ != nullptr) {
            OpenJpeg()->opj_stream_destroy(stream_);
        }
        if (codec_ != nullptr) {
            OpenJpeg()->opj_destroy_codec(codec_);
        }
    }

    // Reads the main header from source, which outlives this object; false when OpenJPEG
    // refuses it.
    bool Open(const PictureBytes& source) {
        codec_ = OpenJpeg()->opj_create_decompress(OPJ_CODEC_J2K);
        if (codec_ == nullptr) {
            return false;
        }
        OpenJpeg()->opj_set_info_handler(codec_, DiscardMessage, nullptr);
        OpenJpeg()->opj_set_warning_handler(codec_, DiscardMessage, nullptr);
        OpenJpeg()->opj_set_error_handler(codec_, DiscardMessage, nullptr);
        opj_dparameters_t parameters;
        OpenJpeg()->opj_set_default_decoder_parameters(&parameters);
        if (!OpenJpeg()->opj_setup_decoder(codec_, &parameters)) {
            return false;
        }
        position_ = {&source, 0};
        stream_ = OpenJpeg()->opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        if (stream_ == nullptr) {
            return false;
        }
        OpenJpeg()->opj_stream_set_user_data(stream_, &position_, nullptr);
        OpenJpeg()->opj_stream_set_user_data_length(stream_, source.Size());
        OpenJpeg()->opj_stream_set_read_function(stream_, ReadStream);
        OpenJpeg()->opj_stream_set_skip_function(stream_, SkipStream);
        OpenJpeg()->opj_stream_set_seek_function(stream_, SeekStream);
        if (!OpenJpeg()->opj_read_header(stream_, codec_, &image_) || image_ == nullptr) {
            return false;
        }
        left_ = image_->x0;
        top_ = image_->y0;
        right_ = image_->x1;
        return true;
    }

    // Decodes rows top to bottom (counted from the image's top) of the image opened, or all of it
    // for kWholeImage; false when decoding fails or gives other components than the header
    // declared. A codestream of one tile may decode one band after another; the image then holds
    // the last band, and the area is set from the image's bounds as the main header gave them.
    bool Decode(std::uint32_t top, std::uint32_t bottom, DecodeArea area) {
        const OPJ_UINT32 components = image_->numcomps;
        if (area == DecodeArea::kRows &&
            !OpenJpeg()->opj_set_decode_area(
                codec_, image_, static_cast<OPJ_INT32>(left_), static_cast<OPJ_INT32>(top_ + top),
                static_cast<OPJ_INT32>(right_), static_cast<OPJ_INT32>(top_ + bottom))) {
            return false;
        }
        if (!OpenJpeg()->opj_decode(codec_, stream_, image_) ||
            !OpenJpeg()->opj_end_decompress(codec_, stream_)) {
            return false;
        }
        if (image_->numcomps != components) {
            return false;
        }
        for (OPJ_UINT32 c = 0; c < components; ++c) {
            const opj_image_comp_t& component = image_->comps[c];
            if (component.data == nullptr || component.w == 0 || component.h == 0 ||
                component.prec < 1 || component.prec > 31) {
                return false;
            }
        }
        return true;
    }

    const opj_image_t& Image() const { return *image_; }

private:
    opj_codec_t* codec_ = nullptr;
    opj_stream_t* stream_ = nullptr;
    opj_image_t* image_ = nullptr;
    StreamPosition position_{};
    OPJ_UINT32 left_ = 0;
    OPJ_UINT32 top_ = 0;
    OPJ_UINT32 right_ = 0;
};

// The reader on a picture's bytes. Recognise is given the file's first bytes and OpenJPEG reads
// the codestream from the bytes, piece by piece.
class Jpeg2000Reader final : public ImageFormatReader, CoverRowSource {
public:
    explicit Jpeg2000Reader(const PictureBytes& source) : source_(source) {}

    bool Recognise(FileBytes head, PictureFormat* format) override {
        static constexpr std::uint8_t kCodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};
        if (source_.Size() < 5 || head.size() < 4 ||
            std::memcmp(head.data(), kCodestreamStart, 4) != 0) {
            return false;
        }
        const std::uint64_t tiles = DeclaredTiles(head);
        if (tiles == 0 || OpenJpeg() == nullptr) {
            return false;
        }
        one_tile_ = tiles == 1;
        first_band_ = std::make_unique<Codestream>();
        if (!first_band_->Open(source_)) {
            return false;
        }
        const opj_image_t& image = first_band_->Image();
        if ((image.numcomps != 3 && image.numcomps != 4) || image.x1 <= image.x0 ||
            image.y1 <= image.y0) {
            return false;
        }
        width_ = image.x1 - image.x0;
        height_ = image.y1 - image.y0;
        if (width_ > static_cast<std::uint64_t>(kMaxCoverSide) ||
            height_ > static_cast<std::uint64_t>(kMaxCoverSide) ||
            width_ * height_ * image.numcomps > kMaxSamples) {
            return false;
        }
        // Components at full size are decoded band by band; subsampled ones, rare in pictures,
        // in one go, when that fits the decoder's working memory. So is a codestream of one tile
        // whose samples fit it beside the tile's coded data, which OpenJPEG holds as long as the
        // codec: one pass over that data is faster than a pass for every band (3000 by 2000 RGB:
        // 0.3 s against 0.7 s lossy, 2.2 s against 2.6 s lossless, in user time).
        const std::uint64_t row_bytes = width_ * image.numcomps * sizeof(OPJ_INT32);
        const std::uint64_t whole_bytes = row_bytes * height_;
        bool subsampled = false;
        for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
            subsampled = subsampled || image.comps[c].dx != 1 || image.comps[c].dy != 1;
        }
        if (subsampled && whole_bytes > kMaxCoverWorkingBytes) {
            return false;
        }
        const bool whole =
            subsampled || (one_tile_ && whole_bytes + source_.Size() + kWholeDecodeSlack <=
                                            kMaxCoverWorkingBytes);
        // Decoding one tile in bands, OpenJPEG holds the tile's coded data and about a byte of
        // state for each sample (0.9 in trials with 4096 by 4096 RGBA), as much as the picture,
        // which goes into the scaling band by band: so the coded data (the file at most) and a
        // band must fit the working set. That refuses only nearly incompressible pictures of the
        // largest sizes: 4096 by 4096 RGBA noise has 73.6 MB of it and would peak at 145 MB.
        if (one_tile_ && !whole && source_.Size() + kMaxOneTileBandBytes > kMaxCoverWorkingBytes) {
            return false;
        }
        const std::uint64_t band_bytes = one_tile_ ? kMaxOneTileBandBytes : kMaxBandBytes;
        band_rows_ = whole ? height_ : std::max<std::uint64_t>(1, band_bytes / row_bytes);
        // The first band decodes now: a codestream that OpenJPEG cannot decode is no picture.
        if (!first_band_->Decode(
                0, BandEnd(0),
                band_rows_ >= height_ ? DecodeArea::kWholeImage : DecodeArea::kRows)) {
            return false;
        }
        format->width = static_cast<std::int64_t>(width_);
        format->height = static_cast<std::int64_t>(height_);
        channels_ = image.numcomps;
        format->depth = static_cast<int>(image.numcomps) * 8;
        return true;
    }

    void Decode(CoverImage* picture) override {
        PictureRowSink rows(picture);
        SendRows(&rows);
    }

    // Every picture comes band by band, so it can be scaled without being held whole.
    CoverRowSource* RowSource() override { return this; }

    void SendRows(CoverRowSink* rows) override {
        SendBand(first_band_->Image(), 0, rows);
        if (one_tile_) {
            // OpenJPEG keeps the coded data of a codestream's only tile for the next area.
            for (std::uint64_t top = band_rows_; top < height_; top += band_rows_) {
                if (!first_band_->Decode(static_cast<std::uint32_t>(top), BandEnd(top),
                                         DecodeArea::kRows)) {
                    return;  // the rows not decoded stay black
                }
                SendBand(first_band_->Image(), top, rows);
            }
            return;
        }
        first_band_.reset();
        // With several tiles each band is a pass of its own over the codestream: OpenJPEG drops
        // a tile's coded data once it is decoded, so one codec gives other samples for the next
        // area.
        for (std::uint64_t top = band_rows_; top < height_; top += band_rows_) {
            Codestream band;
            if (!band.Open(source_) || band.Image().numcomps != channels_ ||
                !band.Decode(static_cast<std::uint32_t>(top), BandEnd(top), DecodeArea::kRows)) {
                return;  // the rows not decoded stay black
            }
            SendBand(band.Image(), top, rows);
        }
    }

private:
    std::uint32_t BandEnd(std::uint64_t top) const {
        return static_cast<std::uint32_t>(std::min(top + band_rows_, height_));
    }

    // Sends the decoded rows of the band from top on. A subsampled component (decoded whole) is
    // spread over the whole picture.
    void SendBand(const opj_image_t& image, std::uint64_t top, CoverRowSink* sink) const {
        const std::uint64_t rows = BandEnd(top) - top;
        for (std::uint64_t y = 0; y < rows; ++y) {
            std::uint8_t* row = sink->RowBuffer();
            for (OPJ_UINT32 c = 0; c < channels_; ++c) {
                const opj_image_comp_t& component = image.comps[c];
                const std::size_t component_row = static_cast<std::size_t>(y * component.h / rows);
                std::uint8_t* out = row + c;
                for (std::uint64_t x = 0; x < width_; ++x, out += channels_) {
                    const std::size_t column = static_cast<std::size_t>(x * component.w / width_);
                    *out = EightBitSample(component.data[component_row * component.w + column],
                                          component);
                }
            }
            sink->AddRow(row);
        }
    }

    const PictureBytes& source_;
    std::unique_ptr<Codestream> first_band_;
    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    std::uint64_t band_rows_ = 0;
    OPJ_UINT32 channels_ = 0;
    bool one_tile_ = false;
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakeJpeg2000Reader(const PictureBytes& file) {
    return std::make_unique<Jpeg2000Reader>(file);
}

}  // namespace qmv
