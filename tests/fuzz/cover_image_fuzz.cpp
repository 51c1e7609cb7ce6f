// Cover pictures from anywhere: arbitrary bytes through the loader (every reader, the picture
// libraries included), and what loads through copying, scaling and the thumbnail packing.
#include "cover/cover_image.h"
#include "cover/cover_scaling.h"
#include "cover/cover_thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<qmv::CoverImage> picture = qmv::LoadCoverImageFromMemory({data, size});
    if (!picture) {
        return 0;
    }
    qmv::GetCoverPixel(*picture, picture->width - 1, picture->height - 1);
    // Scaling costs time in proportion to the pictures on both sides: only pictures up to 512 by
    // 512 go on, scaled to a small size that the input's last bytes choose (growing or
    // shrinking each axis), which reaches every path of both methods in a moment. One input in
    // sixteen goes all the way to the 512 by 512 cover and its thumbnail.
    if (std::int64_t{picture->width} * picture->height > (1 << 18)) {
        return 0;
    }
    std::optional<qmv::CoverImage> copy = qmv::CloneCoverImage(*picture);
    if (!copy) {
        return 0;
    }
    const bool whole_cover = (data[size - 1] & 0x0F) == 0;
    const int width = whole_cover ? qmv::CoverThumbnail::kSide : 1 + data[size - 1] % 97;
    const int height = whole_cover ? qmv::CoverThumbnail::kSide : 1 + data[size / 2] % 89;
    if (qmv::ScaleCoverImage(&*copy, width, height) && whole_cover) {
        auto header = qmv::AllocateDRMHeader();
        qmv::EncodeCoverThumbnail(header.get(), *copy);
    }
    return 0;
}
