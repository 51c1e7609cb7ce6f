#include "cover/cover_step.h"

#include "cover/cover_image.h"
#include "cover/cover_thumbnail.h"

namespace qmv {
namespace {

// Packs the scaled picture into header's cover block.
CoverOutcome StoreCover(DRMHeader* header, const ScaledCoverLoad& load) {
    if (!load.loaded) {
        return CoverOutcome::kNotLoaded;
    }
    if (!load.picture) {
        return CoverOutcome::kNotStored;
    }
    EncodeCoverThumbnail(header, *load.picture);
    return CoverOutcome::kStored;
}

}  // namespace

CoverOutcome SetHeaderCover(DRMHeader* header, const std::string& cover_path) {
    // Only the empty text means "no cover"; a path of spaces is tried like any other.
    if (header == nullptr || cover_path.empty()) {
        return CoverOutcome::kNotStored;
    }
    // The thumbnail is made from a working copy scaled to 512 by 512 as the picture loads, so
    // that a large picture is neither copied nor, where its decoder gives rows, held whole.
    return StoreCover(
        header, LoadScaledCoverImage(cover_path, CoverThumbnail::kSide, CoverThumbnail::kSide));
}

CoverOutcome SetHeaderCoverFromMemory(DRMHeader* header,
                                      std::span<const std::vector<std::uint8_t>> files) {
    if (header == nullptr) {
        return CoverOutcome::kNotStored;
    }
    for (const std::vector<std::uint8_t>& file : files) {
        const CoverOutcome outcome = StoreCover(
            header,
            LoadScaledCoverImageFromMemory(file, CoverThumbnail::kSide, CoverThumbnail::kSide));
        if (outcome != CoverOutcome::kNotLoaded) {
            return outcome;
        }
    }
    return CoverOutcome::kNotLoaded;
}

}  // namespace qmv
