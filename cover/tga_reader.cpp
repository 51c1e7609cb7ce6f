// TGA pictures: uncompressed (image type 2) and run-length encoded (type 10) true colour with 15,
// 16, 24 or 32 bits per pixel (15 and 16 both hold 5 bits per colour). Rows stored from the top
// and pixels stored from the right are put back in place by the descriptor's two order bits.
// Besides the image type, the recognition test requires one of those depths, so that a file that
// no earlier reader takes gives no picture rather than a black one.
#include <array>
#include <cstring>

#include "common/byte_order.h"
#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"

namespace qmv {
namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::uint8_t kTrueColour = 2;
constexpr std::uint8_t kRunLengthTrueColour = 10;
constexpr std::uint8_t kRightToLeftBit = 0x10;
constexpr std::uint8_t kTopDownBit = 0x20;

class TgaReader final : public ImageFormatReader {
public:
    explicit TgaReader(const PictureBytes& file) : file_(file) {}

    bool Recognise(FileBytes head, PictureFormat* format) override {
        if (head.size() < kHeaderSize ||
            (head[2] != kTrueColour && head[2] != kRunLengthTrueColour) ||
            (head[16] != 15 && head[16] != 16 && head[16] != 24 && head[16] != 32)) {
            return false;
        }
        std::memcpy(header_.data(), head.data(), kHeaderSize);
        format->width = LoadLE16(&head[12]);
        format->height = LoadLE16(&head[14]);
        format->depth = head[16] == 32 ? 32 : 24;
        return true;
    }

    void Decode(CoverImage* picture) override {
        const unsigned bits = header_[16];
        // The identification field and the colour map lie between the header and the pixels.
        const std::size_t map_entry_bytes = (header_[7] + 7U) / 8U;
        const std::size_t start =
            kHeaderSize + header_[0] + LoadLE16(&header_[5]) * map_entry_bytes;
        if (start > file_.Size()) {
            return;
        }
        pixel_bytes_ = (bits + 7) / 8;
        picture_ = picture;
        top_down_ = (header_[17] & kTopDownBit) != 0;
        right_to_left_ = (header_[17] & kRightToLeftBit) != 0;
        PictureStream data(file_, start);
        if (header_[2] == kTrueColour) {
            DecodeRaw(data);
        } else {
            DecodeRunLength(data);
        }
    }

private:
    // Writes the next pixel of the file from its stored bytes (blue, green, red, alpha, or a
    // 16-bit word of 5 bits per colour). False once the picture is full.
    bool Put(const std::uint8_t* stored) {
        if (row_ >= picture_->height) {
            return false;
        }
        const int x = right_to_left_ ? picture_->width - 1 - column_ : column_;
        std::uint8_t* out = picture_->Row(top_down_ ? row_ : picture_->height - 1 - row_) +
                            static_cast<std::size_t>(x) * picture_->BytesPerPixel();
        if (pixel_bytes_ == 2) {
            const std::uint32_t word = LoadLE16(stored);
            out[0] = static_cast<std::uint8_t>(((word >> 10) & 31U) * 8);
            out[1] = static_cast<std::uint8_t>(((word >> 5) & 31U) * 8);
            out[2] = static_cast<std::uint8_t>((word & 31U) * 8);
        } else {
            out[0] = stored[2];
            out[1] = stored[1];
            out[2] = stored[0];
            if (pixel_bytes_ == 4) {
                out[3] = stored[3];
            }
        }
        if (++column_ == picture_->width) {
            column_ = 0;
            ++row_;
        }
        return true;
    }

    // Whole pixels as long as the file holds them.
    void DecodeRaw(PictureStream& data) {
        std::array<std::uint8_t, 4> pixel{};
        while (data.Read(pixel.data(), pixel_bytes_) == pixel_bytes_ && Put(pixel.data())) {
        }
    }

    // Packets: a byte whose top bit marks a run of one pixel repeated, or a literal stretch;
    // its low 7 bits are the count less one. Runs may carry on into the next row.
    void DecodeRunLength(PictureStream& data) {
        std::array<std::uint8_t, 4> pixel{};
        std::uint8_t packet = 0;
        while (row_ < picture_->height && data.Read(&packet, 1) == 1) {
            const std::size_t count = (packet & 0x7FU) + 1U;
            if ((packet & 0x80U) != 0) {
                if (data.Read(pixel.data(), pixel_bytes_) != pixel_bytes_) {
                    return;
                }
                for (std::size_t i = 0; i < count && Put(pixel.data()); ++i) {
                }
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    if (data.Read(pixel.data(), pixel_bytes_) != pixel_bytes_ ||
                        !Put(pixel.data())) {
                        return;
                    }
                }
            }
        }
    }

    const PictureBytes& file_;
    std::array<std::uint8_t, kHeaderSize> header_{};
    CoverImage* picture_ = nullptr;
    std::size_t pixel_bytes_ = 0;
    int row_ = 0;  // counted in the order the file stores the rows
    int column_ = 0;
    bool top_down_ = false;
    bool right_to_left_ = false;
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakeTgaReader(const PictureBytes& file) {
    return std::make_unique<TgaReader>(file);
}

}  // namespace qmv
