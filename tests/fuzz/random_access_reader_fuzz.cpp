// Containers from anyone, read at random: arbitrary bytes opened as a container with the empty
// password (the seed containers are sealed with it), then reads at positions and lengths the
// input chooses, inside, across and behind the payload. Every read must give exactly the bytes
// in range, each the stored byte under the keystream at its own position.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "container/random_access_reader.h"
#include "container/rotation_random.h"
#include "tests/fuzz/memory_file.h"

namespace {

const std::shared_ptr<const qmv::PasswordKeys>& EmptyPasswordKeys() {
    static const std::shared_ptr<const qmv::PasswordKeys> keys = [] {
        qmv::RotationRandom random;
        return qmv::BuildPasswordKeys("", random);
    }();
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qmv::fuzzing::MemoryFile file(data, size);
    qmv::RandomAccessReader reader;
    if (reader.Open(file.Path(), EmptyPasswordKeys()) != qmv::DRM_OK) {
        return 0;
    }
    const std::int64_t payload = reader.PayloadSize();
    const std::uint8_t* stored = data + std::min(size, qmv::kHeaderSize);
    if (payload != static_cast<std::int64_t>(data + size - stored)) {
        std::abort();
    }
    // The reads are drawn from the input's own bytes, so that each input replays the same reads.
    std::seed_seq seed(data, data + std::min<std::size_t>(size, 64));
    std::mt19937_64 engine(seed);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 16; ++i) {
        const auto position = static_cast<std::int64_t>(engine() % (payload + 20)) - 10;
        const std::size_t count = engine() % (i % 4 == 0 ? 400000 : 600);
        bytes.assign(count, 0);
        const std::int64_t got = reader.ReadAt(bytes.data(), count, position);
        if (position < 0) {
            if (got != -1) {
                std::abort();
            }
            continue;
        }
        const std::int64_t expected =
            std::clamp<std::int64_t>(payload - position, 0, static_cast<std::int64_t>(count));
        if (got != expected) {
            std::abort();
        }
        // Back under the keystream, byte by byte at each byte's position, the read gives the
        // stored bytes.
        for (std::int64_t k = 0; k < got; ++k) {
            auto byte = bytes[static_cast<std::size_t>(k)];
            qmv::ApplyKeystream(&byte, position + k, EmptyPasswordKeys()->tables, 1);
            if (byte != stored[position + k]) {
                std::abort();
            }
        }
    }
    return 0;
}
