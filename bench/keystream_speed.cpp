// The keystream's speed on its own, for the builds that Google Benchmark does not reach (the
// Windows build, cross-compiled): applies it to one chunk in cache at consecutive payload
// positions, rounds of 1 GiB, and prints each round's speed and their median with the smallest
// and largest.
//   keystream_speed [ROUNDS]   (default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "container/file_pipeline.h"
#include "container/keystream.h"
#include "container/rotation_random.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    qmv::RotationRandom random;
    const auto keys = qmv::BuildCryptionBuffer("m4ngos", random);
    if (!keys) {
        std::fprintf(stderr, "keystream_speed: out of memory\n");
        return 1;
    }
    std::vector<std::uint8_t> chunk(qmv::kChunkSize, 0x5A);
    constexpr std::int64_t kRoundBytes = std::int64_t{1} << 30;
    std::int64_t position = 0;
    std::vector<double> speeds;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t done = 0; done < kRoundBytes;
             done += static_cast<std::int64_t>(chunk.size())) {
            qmv::ApplyKeystream(chunk.data(), position, *keys, chunk.size());
            position += static_cast<std::int64_t>(chunk.size());
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        speeds.push_back(static_cast<double>(kRoundBytes) / seconds.count() / 1e9);
        std::printf("round %d: %.2f GB/s\n", round, speeds.back());
    }
    // The chunk's bytes depend on every round, so no round can be left out by the compiler.
    unsigned check = 0;
    for (std::uint8_t byte : chunk) {
        check += byte;
    }
    std::sort(speeds.begin(), speeds.end());
    const std::size_t middle = speeds.size() / 2;
    const double median =
        speeds.size() % 2 != 0 ? speeds[middle] : (speeds[middle - 1] + speeds[middle]) / 2;
    std::printf("keystream: median %.2f GB/s (min %.2f, max %.2f), %d rounds of 1 GiB (check %u)\n",
                median, speeds.front(), speeds.back(), rounds, check);
    return 0;
}
