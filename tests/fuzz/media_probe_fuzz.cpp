// Media files from anywhere: arbitrary bytes through the media length probe.
#include "media/media_probe.h"
#include "tests/fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qmv::fuzzing::MemoryFile file(data, size);
    qmv::MeasureMediaLength(file.Path());
    return 0;
}
