// Media files from anywhere: arbitrary bytes through the media length probe and the tags reader,
// attached pictures included.
#include "media/media_probe.h"
#include "tests/fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qmv::fuzzing::MemoryFile file(data, size);
    qmv::ProbeMedia(file.Path(), {.length = true, .tags = true});
    return 0;
}
