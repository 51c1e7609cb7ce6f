// Cover pictures from anywhere: arbitrary bytes through the loader (every reader, the picture
// libraries included), and what loads through copying, scaling to 512 by 512 and the thumbnail
// packing.
#include "cover/cover_image.h"
#include "cover/cover_scaling.h"
#include "cover/cover_thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<qmv::CoverImage> picture = qmv::LoadCoverImageFromMemory({data, size});
    if (!picture) {
        return 0;
    }
    qmv::GetCoverPixel(*picture, picture->width - 1, picture->height - 1);
    // Scaling costs time in proportion to the picture; the fuzzer's pictures are kept to the
    // sizes where an input still runs in a moment.
    if (std::int64_t{picture->width} * picture->height > (1 << 22)) {
        return 0;
    }
    std::optional<qmv::CoverImage> copy = qmv::CloneCoverImage(*picture);
    if (copy &&
        qmv::ScaleCoverImage(&*copy, qmv::CoverThumbnail::kSide, qmv::CoverThumbnail::kSide)) {
        auto header = qmv::AllocateDRMHeader();
        qmv::EncodeCoverThumbnail(header.get(), *copy);
    }
    return 0;
}
