// Kernels of the payload path: building a password's key tables and applying the keystream to
// one chunk that is already in cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "container/file_pipeline.h"
#include "container/keystream.h"
#include "container/rotation_random.h"

namespace {

void BM_BuildCryptionBuffer(benchmark::State& state) {
    // The empty password gives the longest tables of the known examples (202,267 bytes).
    const std::string password = state.range(0) == 0 ? "" : "m4ngos";
    qmv::RotationRandom random;
    for (auto _ : state) {
        auto keys = qmv::BuildCryptionBuffer(password, random);
        benchmark::DoNotOptimize(keys->tables.get());
    }
}
BENCHMARK(BM_BuildCryptionBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ApplyKeystream(benchmark::State& state) {
    qmv::RotationRandom random;
    auto keys = qmv::BuildCryptionBuffer("m4ngos", random);
    std::vector<std::uint8_t> chunk(qmv::kChunkSize, 0x5A);
    std::int64_t position = 0;
    for (auto _ : state) {
        qmv::ApplyKeystream(chunk.data() + state.range(0), position, *keys, chunk.size() - 8);
        position += static_cast<std::int64_t>(qmv::kChunkSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(chunk.size() - 8));
}
// Aligned and unaligned chunk starts.
BENCHMARK(BM_ApplyKeystream)->Arg(0)->Arg(3);

}  // namespace
