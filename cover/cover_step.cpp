#include "cover/cover_step.h"

#include "cover/cover_image.h"
#include "cover/cover_thumbnail.h"

namespace qmv {
namespace {

// Loads a cover through load, which is given where to tell the scaled rows as they are made, and
// packs the scaled picture into header's cover block: each block row as soon as the scaling has
// made its two rows, which for a picture decoded on a thread of its own is while the decoding goes
// on, so that little packing is left once the last row is decoded. Rows are made only for a
// picture that loaded and is scaled, so the cover block is untouched by one that is not stored.
template <typename Load>
CoverOutcome StoreCover(DRMHeader* header, Load load) {
    int packed = 0;  // block rows packed so far
    const ScaledRowsMade pack_rows = [&](const CoverImage& scaled, int rows) {
        const int ready = rows / 2;
        PackCoverThumbnailRows(header, scaled, packed, ready);
        packed = ready;
    };
    const ScaledCoverLoad loaded = load(pack_rows);
    if (!loaded.loaded) {
        return CoverOutcome::kNotLoaded;
    }
    if (!loaded.picture) {
        return CoverOutcome::kNotStored;
    }
    PackCoverThumbnailRows(header, *loaded.picture, packed, CoverThumbnail::kBlocksPerSide);
    MarkCoverThumbnailPresent(header);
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
    return StoreCover(header, [&](const ScaledRowsMade& pack_rows) {
        return LoadScaledCoverImage(cover_path, CoverThumbnail::kSide, CoverThumbnail::kSide,
                                    pack_rows);
    });
}

CoverOutcome SetHeaderCoverFromMemory(DRMHeader* header,
                                      std::span<const std::vector<std::uint8_t>> files) {
    if (header == nullptr) {
        return CoverOutcome::kNotStored;
    }
    for (const std::vector<std::uint8_t>& file : files) {
        const CoverOutcome outcome = StoreCover(header, [&](const ScaledRowsMade& pack_rows) {
            return LoadScaledCoverImageFromMemory(file, CoverThumbnail::kSide,
                                                  CoverThumbnail::kSide, pack_rows);
        });
        if (outcome != CoverOutcome::kNotLoaded) {
            return outcome;
        }
    }
    return CoverOutcome::kNotLoaded;
}

}  // namespace qmv
