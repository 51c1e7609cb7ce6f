// The media probe of the Windows build: a placeholder that measures nothing and reads no tags, as
// the probe does with a file it cannot measure (a playing time of 0.0), until the probe built on
// Media Foundation replaces this file.
#include "media/media_probe.h"

namespace qmv {

MediaProbe ProbeMedia(const std::string& /*path*/, MediaWanted /*wanted*/) {
    return {};
}

}  // namespace qmv
