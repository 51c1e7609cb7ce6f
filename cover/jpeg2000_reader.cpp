// Raw JPEG 2000 codestreams through OpenJPEG. The whole codestream is decoded by the recognition
// test, since only the decoded image tells how many components it has. Components 0 to 2 are red,
// green and blue, component 3 alpha; samples are brought to 8 bits by their upper bits.
// OpenJPEG's messages are discarded.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>

#include "cover/image_format_reader.h"

namespace qmv {
namespace {

// OpenJPEG keeps every decoded sample as a 32-bit integer: its memory for a picture is bounded
// like the picture's own.
constexpr std::uint64_t kMaxDecodedSampleBytes = std::uint64_t{2} * kMaxCoverPixelBytes;

struct MemoryStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

OPJ_SIZE_T ReadStream(void* out, OPJ_SIZE_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    const std::size_t left = stream->size - stream->position;
    if (left == 0) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    const std::size_t taken = std::min<std::size_t>(count, left);
    std::memcpy(out, stream->data + stream->position, taken);
    stream->position += taken;
    return taken;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    const auto left = static_cast<OPJ_OFF_T>(stream->size - stream->position);
    const auto back = -static_cast<OPJ_OFF_T>(stream->position);
    const OPJ_OFF_T moved = std::clamp(count, back, left);
    stream->position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(stream->position) + moved);
    return moved;
}

OPJ_BOOL SeekStream(OPJ_OFF_T position, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > stream->size) {
        return OPJ_FALSE;
    }
    stream->position = static_cast<std::size_t>(position);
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

class Jpeg2000Reader final : public ImageFormatReader {
public:
    Jpeg2000Reader() = default;
    Jpeg2000Reader(const Jpeg2000Reader&) = delete;
    Jpeg2000Reader& operator=(const Jpeg2000Reader&) = delete;
    ~Jpeg2000Reader() override {
        if (image_ != nullptr) {
            opj_image_destroy(image_);
        }
        if (stream_ != nullptr) {
            opj_stream_destroy(stream_);
        }
        if (codec_ != nullptr) {
            opj_destroy_codec(codec_);
        }
    }

    bool Recognise(FileBytes file, PictureFormat* format) override {
        static constexpr std::uint8_t kCodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};
        if (file.size() < 5 || std::memcmp(file.data(), kCodestreamStart, 4) != 0) {
            return false;
        }
        if (!OpenCodestream(file) || !DecodeImage()) {
            return false;
        }
        format->width = image_->x1 - image_->x0;
        format->height = image_->y1 - image_->y0;
        format->depth = static_cast<int>(image_->numcomps) * 8;
        return true;
    }

    void Decode(CoverImage* picture) override {
        const int channels = static_cast<int>(image_->numcomps);
        for (int c = 0; c < channels; ++c) {
            const opj_image_comp_t& component = image_->comps[c];
            for (int y = 0; y < picture->height; ++y) {
                // Subsampled components are spread over the whole picture.
                const std::size_t row = static_cast<std::size_t>(y) * component.h /
                                        static_cast<std::size_t>(picture->height);
                std::uint8_t* out = picture->Row(y) + c;
                for (int x = 0; x < picture->width; ++x, out += channels) {
                    const std::size_t column = static_cast<std::size_t>(x) * component.w /
                                               static_cast<std::size_t>(picture->width);
                    *out = EightBitSample(component.data[row * component.w + column], component);
                }
            }
        }
    }

private:
    bool OpenCodestream(FileBytes file) {
        codec_ = opj_create_decompress(OPJ_CODEC_J2K);
        if (codec_ == nullptr) {
            return false;
        }
        opj_set_info_handler(codec_, DiscardMessage, nullptr);
        opj_set_warning_handler(codec_, DiscardMessage, nullptr);
        opj_set_error_handler(codec_, DiscardMessage, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(codec_, &parameters)) {
            return false;
        }
        source_ = {file.data(), file.size(), 0};
        stream_ = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        if (stream_ == nullptr) {
            return false;
        }
        opj_stream_set_user_data(stream_, &source_, nullptr);
        opj_stream_set_user_data_length(stream_, file.size());
        opj_stream_set_read_function(stream_, ReadStream);
        opj_stream_set_skip_function(stream_, SkipStream);
        opj_stream_set_seek_function(stream_, SeekStream);
        return true;
    }

    // Reads the main header, checks the image's size against the limits and decodes it.
    bool DecodeImage() {
        if (!opj_read_header(stream_, codec_, &image_) || image_ == nullptr) {
            return false;
        }
        if (image_->numcomps != 3 && image_->numcomps != 4) {
            return false;
        }
        const std::uint64_t width = image_->x1 - image_->x0;
        const std::uint64_t height = image_->y1 - image_->y0;
        if (image_->x1 <= image_->x0 || image_->y1 <= image_->y0 ||
            width > static_cast<std::uint64_t>(kMaxCoverSide) ||
            height > static_cast<std::uint64_t>(kMaxCoverSide) ||
            width * height * image_->numcomps * sizeof(OPJ_INT32) > kMaxDecodedSampleBytes) {
            return false;
        }
        if (!opj_decode(codec_, stream_, image_) || !opj_end_decompress(codec_, stream_)) {
            return false;
        }
        // The decoded image may report fewer components, or a component without samples.
        if (image_->numcomps != 3 && image_->numcomps != 4) {
            return false;
        }
        for (OPJ_UINT32 c = 0; c < image_->numcomps; ++c) {
            const opj_image_comp_t& component = image_->comps[c];
            if (component.data == nullptr || component.w == 0 || component.h == 0 ||
                component.prec < 1 || component.prec > 31) {
                return false;
            }
        }
        return true;
    }

    opj_codec_t* codec_ = nullptr;
    opj_stream_t* stream_ = nullptr;
    opj_image_t* image_ = nullptr;
    MemoryStream source_{};
};

}  // namespace

ReadResult ReadAsJpeg2000(FileBytes file) {
    Jpeg2000Reader reader;
    return ReadWith(reader, file);
}

}  // namespace qmv
