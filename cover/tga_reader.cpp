// TGA pictures: uncompressed (image type 2) and run-length encoded (type 10) true colour with 15,
// 16, 24 or 32 bits per pixel (15 and 16 both hold 5 bits per colour). Rows stored from the top
// and pixels stored from the right are put back in place by the descriptor's two order bits.
// Besides the image type, the recognition test requires one of those depths, so that a file that
// no earlier reader takes gives no picture rather than a black one.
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
    bool Recognise(FileBytes file, PictureFormat* format) override {
        if (file.size() < kHeaderSize ||
            (file[2] != kTrueColour && file[2] != kRunLengthTrueColour) ||
            (file[16] != 15 && file[16] != 16 && file[16] != 24 && file[16] != 32)) {
            return false;
        }
        file_ = file;
        format->width = LoadLE16(&file[12]);
        format->height = LoadLE16(&file[14]);
        format->depth = file[16] == 32 ? 32 : 24;
        return true;
    }

    void Decode(CoverImage* picture) override {
        const unsigned bits = file_[16];
        // The identification field and the colour map lie between the header and the pixels.
        const std::size_t map_entry_bytes = (file_[7] + 7U) / 8U;
        const std::size_t start = kHeaderSize + file_[0] + LoadLE16(&file_[5]) * map_entry_bytes;
        if (start > file_.size()) {
            return;
        }
        pixel_bytes_ = (bits + 7) / 8;
        picture_ = picture;
        top_down_ = (file_[17] & kTopDownBit) != 0;
        right_to_left_ = (file_[17] & kRightToLeftBit) != 0;
        FileBytes data = file_.subspan(start);
        if (file_[2] == kTrueColour) {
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

    void DecodeRaw(FileBytes data) {
        for (std::size_t at = 0; at + pixel_bytes_ <= data.size(); at += pixel_bytes_) {
            if (!Put(&data[at])) {
                return;
            }
        }
    }

    // Packets: a byte whose top bit marks a run of one pixel repeated, or a literal stretch;
    // its low 7 bits are the count less one. Runs may carry on into the next row.
    void DecodeRunLength(FileBytes data) {
        std::size_t at = 0;
        while (at < data.size() && row_ < picture_->height) {
            const std::uint8_t packet = data[at++];
            const std::size_t count = (packet & 0x7FU) + 1U;
            if ((packet & 0x80U) != 0) {
                if (pixel_bytes_ > data.size() - at) {
                    return;
                }
                for (std::size_t i = 0; i < count && Put(&data[at]); ++i) {
                }
                at += pixel_bytes_;
            } else {
                for (std::size_t i = 0; i < count; ++i, at += pixel_bytes_) {
                    if (pixel_bytes_ > data.size() - at || !Put(&data[at])) {
                        return;
                    }
                }
            }
        }
    }

    FileBytes file_;
    CoverImage* picture_ = nullptr;
    std::size_t pixel_bytes_ = 0;
    int row_ = 0;  // counted in the order the file stores the rows
    int column_ = 0;
    bool top_down_ = false;
    bool right_to_left_ = false;
};

}  // namespace

ReadResult ReadAsTga(PictureBytes& file, const WantedSize& size) {
    TgaReader reader;
    return ReadWith(reader, file.Whole(), size);
}

}  // namespace qmv
