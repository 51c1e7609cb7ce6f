#include "cover/cover_step.h"

namespace qmv {

// Placeholder until the picture readers land: no picture loads yet.
CoverOutcome SetHeaderCover(DRMHeader* /*header*/, const std::string& /*cover_path*/) {
    return CoverOutcome::kNotLoaded;
}

}  // namespace qmv
