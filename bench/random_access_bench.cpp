// The random-access reader without a mount: 4 KiB reads at random payload positions of a
// container in the page cache, reading and deciphering included.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "container/file_pipeline.h"
#include "container/header_seal.h"
#include "container/random_access_reader.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
#include "tests/support/scratch_dir.h"

namespace {

void BM_RandomRead4KiB(benchmark::State& state) {
    // Declared first and so destroyed last, after the reader that has a file in it open.
    qmv::testing::ScratchDir dir;
    const std::vector<std::uint8_t> plain = qmv::testing::RandomBytes(64 << 20);
    qmv::testing::WriteWholeFile(dir / "plain", plain);
    auto header = qmv::AllocateDRMHeader();
    qmv::RotationRandom random;
    qmv::InitDRMHeader(header.get(), "plain", qmv::platform::SystemClock(), random);
    qmv::HeaderSeal(header.get(), "bench");
    qmv::EncryptFile(dir / "plain", dir / "sealed.qmv", "bench", header.get(), random, nullptr);
    qmv::RandomAccessReader reader;
    // Sealing and opening happen before the timed loop, so their cost stays out of the result.
    if (reader.Open(dir / "sealed.qmv", "bench") != qmv::DRM_OK) {
        state.SkipWithError("cannot open the container");
        return;
    }
    // The fixed seed gives each run the same sequence of positions, which keeps runs comparable.
    std::mt19937_64 engine(1);
    std::vector<std::uint8_t> bytes(4096);
    for (auto _ : state) {
        // The modulus keeps the whole read inside the payload: with 67,108,864 bytes the highest
        // position is 67,104,767, and that read ends at byte 67,108,862.
        const auto position = static_cast<std::int64_t>(engine() % (plain.size() - 4096));
        benchmark::DoNotOptimize(reader.ReadAt(bytes.data(), bytes.size(), position));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_RandomRead4KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
