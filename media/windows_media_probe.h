// The Windows probe with a limit of its own, for tests that show what a long file gets.
#pragma once

#include <cstdint>
#include <string>

#include "media/media_probe.h"

namespace qmv {

// ProbeMedia reading at most sample_read_limit bytes of samples.
MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted, std::int64_t sample_read_limit);

}  // namespace qmv
