// The Windows probe with a limit of its own, for tests that show what a long file gets.
#pragma once

#include <cstdint>
#include <string>

#include "media/media_probe.h"

namespace qmv {

// Bytes of samples read from the start of a file to find its streams' ends; where they do not
// reach every end, the length the file states stands.
inline constexpr std::int64_t kSampleReadLimit = std::int64_t{4} << 20;

// ProbeMedia reading at most sample_read_limit bytes of samples.
MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted, std::int64_t sample_read_limit);

}  // namespace qmv
