#include "cover/cover_step.h"

#include "cover/cover_image.h"
#include "cover/cover_scaling.h"
#include "cover/cover_thumbnail.h"

namespace qmv {
namespace {

// Scales a copy of the loaded picture and packs it into header's cover block.
CoverOutcome StoreCover(DRMHeader* header, const std::optional<CoverImage>& picture) {
    if (!picture) {
        return CoverOutcome::kNotLoaded;
    }
    // The loaded picture stays as it was; the thumbnail is made from a working copy scaled to
    // 512 by 512, made in one go so that a large picture is not copied in full first.
    const std::optional<CoverImage> copy =
        ScaledCoverImage(*picture, CoverThumbnail::kSide, CoverThumbnail::kSide);
    if (!copy) {
        return CoverOutcome::kNotStored;
    }
    EncodeCoverThumbnail(header, *copy);
    return CoverOutcome::kStored;
}

}  // namespace

CoverOutcome SetHeaderCover(DRMHeader* header, const std::string& cover_path) {
    // Only the empty text means "no cover"; a path of spaces is tried like any other.
    if (header == nullptr || cover_path.empty()) {
        return CoverOutcome::kNotStored;
    }
    return StoreCover(header, LoadCoverImage(cover_path));
}

CoverOutcome SetHeaderCoverFromMemory(DRMHeader* header, std::span<const std::uint8_t> file) {
    if (header == nullptr) {
        return CoverOutcome::kNotStored;
    }
    return StoreCover(header, LoadCoverImageFromMemory(file));
}

}  // namespace qmv
