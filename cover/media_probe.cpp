#include "cover/media_probe.h"

namespace qmv {

// Placeholder until the probe lands: nothing can be measured yet.
double MeasureMediaLength(const std::string& /*path*/) { return 0.0; }

}  // namespace qmv
