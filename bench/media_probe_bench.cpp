// The media length probe on large files: its time must not grow with the file's size. The files
// of BM_MeasureMediaLength are AVI clips of raw 96x72 video at 25 frames per second with 8 kHz
// PCM audio, written to /tmp when the benchmark starts and removed when it ends. AVI states no
// length for PCM audio, so the probe has to find the audio's end near the end of the file.
// BM_MeasureMediaFile measures the files named in QMV_PROBE_BENCH_FILES (separated by ':'), as
// bench/media_probe_files.sh makes them: one benchmark per file, with its expected length
// appended to its name after '=' (name.mkv=3600).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "media/media_probe.h"

namespace {

constexpr std::uint32_t kWidth = 96;
constexpr std::uint32_t kHeight = 72;
constexpr std::uint32_t kFrameBytes = kWidth * kHeight * 3;
constexpr std::uint32_t kFramesPerSecond = 25;
constexpr std::uint32_t kSampleRate = 8000;
constexpr std::uint32_t kAudioBytesPerFrame = kSampleRate / kFramesPerSecond;
// One video and one audio chunk with their headers, and their two index entries.
constexpr std::uint64_t kBytesPerFrame = 8 + kFrameBytes + 8 + kAudioBytesPerFrame + 2 * 16;

class ByteWriter {
public:
    void Tag(const char (&fourcc)[5]) { bytes_.insert(bytes_.end(), fourcc, fourcc + 4); }
    void U16(std::uint32_t value) {
        for (int shift = 0; shift < 16; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void U32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

void StreamHeader(ByteWriter& out, const char (&type)[5], std::uint32_t scale, std::uint32_t rate,
                  std::uint32_t length, std::uint32_t buffer, std::uint32_t sample_size) {
    out.Tag("strh");
    out.U32(56);
    out.Tag(type);
    out.U32(0);  // handler
    out.U32(0);  // flags
    out.U32(0);  // priority and language
    out.U32(0);  // initial frames
    out.U32(scale);
    out.U32(rate);
    out.U32(0);  // start
    out.U32(length);
    out.U32(buffer);
    out.U32(0xFFFFFFFF);  // quality
    out.U32(sample_size);
    out.U16(0);
    out.U16(0);
    out.U16(kWidth);
    out.U16(kHeight);
}

// Writes an AVI file of about size bytes and gives its playing time in seconds.
double WriteAvi(const std::string& path, std::uint64_t size) {
    const auto frames = static_cast<std::uint32_t>(size / kBytesPerFrame);
    const std::uint32_t movi_bytes = 4 + frames * (8 + kFrameBytes + 8 + kAudioBytesPerFrame);
    const std::uint32_t index_bytes = frames * 2 * 16;

    ByteWriter header;
    header.Tag("LIST");
    header.U32(4 + (8 + 56) + (12 + 64 + 48) + (12 + 64 + 24));
    header.Tag("hdrl");
    header.Tag("avih");
    header.U32(56);
    header.U32(1000000 / kFramesPerSecond);
    header.U32(kFramesPerSecond * kFrameBytes + kSampleRate);
    header.U32(0);
    header.U32(0x10 | 0x100);  // has an index, is interleaved
    header.U32(frames);
    header.U32(0);
    header.U32(2);
    header.U32(kFrameBytes);
    header.U32(kWidth);
    header.U32(kHeight);
    for (int i = 0; i < 4; ++i) {
        header.U32(0);
    }
    header.Tag("LIST");
    header.U32(4 + 64 + 48);
    header.Tag("strl");
    StreamHeader(header, "vids", 1, kFramesPerSecond, frames, kFrameBytes, 0);
    header.Tag("strf");
    header.U32(40);
    header.U32(40);
    header.U32(kWidth);
    header.U32(kHeight);
    header.U16(1);
    header.U16(24);
    header.U32(0);  // uncompressed
    header.U32(kFrameBytes);
    for (int i = 0; i < 4; ++i) {
        header.U32(0);
    }
    header.Tag("LIST");
    header.U32(4 + 64 + 24);
    header.Tag("strl");
    StreamHeader(header, "auds", 1, kSampleRate, frames * kAudioBytesPerFrame, kSampleRate, 1);
    header.Tag("strf");
    header.U32(16);
    header.U16(1);  // PCM
    header.U16(1);
    header.U32(kSampleRate);
    header.U32(kSampleRate);
    header.U16(1);
    header.U16(8);
    header.Tag("LIST");
    header.U32(movi_bytes);
    header.Tag("movi");

    ByteWriter riff;
    riff.Tag("RIFF");
    riff.U32(
        static_cast<std::uint32_t>(4 + header.Bytes().size() - 4 + movi_bytes + 8 + index_bytes));
    riff.Tag("AVI ");

    ByteWriter pair;
    pair.Tag("00dc");
    pair.U32(kFrameBytes);
    pair.Bytes().resize(pair.Bytes().size() + kFrameBytes, 0x40);
    pair.Tag("01wb");
    pair.U32(kAudioBytesPerFrame);
    pair.Bytes().resize(pair.Bytes().size() + kAudioBytesPerFrame, 0x80);

    ByteWriter index;
    index.Tag("idx1");
    index.U32(index_bytes);
    std::uint32_t offset = 4;  // from the "movi" tag
    for (std::uint32_t i = 0; i < frames; ++i) {
        index.Tag("00dc");
        index.U32(0x10);
        index.U32(offset);
        index.U32(kFrameBytes);
        offset += 8 + kFrameBytes;
        index.Tag("01wb");
        index.U32(0x10);
        index.U32(offset);
        index.U32(kAudioBytesPerFrame);
        offset += 8 + kAudioBytesPerFrame;
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return -1.0;
    }
    bool written =
        std::fwrite(riff.Bytes().data(), 1, riff.Bytes().size(), file) == riff.Bytes().size() &&
        std::fwrite(header.Bytes().data(), 1, header.Bytes().size(), file) == header.Bytes().size();
    for (std::uint32_t i = 0; written && i < frames; ++i) {
        written =
            std::fwrite(pair.Bytes().data(), 1, pair.Bytes().size(), file) == pair.Bytes().size();
    }
    written = written && std::fwrite(index.Bytes().data(), 1, index.Bytes().size(), file) ==
                             index.Bytes().size();
    written = std::fclose(file) == 0 && written;
    return written ? static_cast<double>(frames) / kFramesPerSecond : -1.0;
}

struct GeneratedFile {
    std::string path;
    double seconds = -1.0;
};

// The files live as long as the benchmark process.
class GeneratedFiles {
public:
    ~GeneratedFiles() {
        for (const auto& [size, file] : files_) {
            std::remove(file.path.c_str());
        }
    }
    const GeneratedFile& Get(std::uint64_t size) {
        auto found = files_.find(size);
        if (found == files_.end()) {
            GeneratedFile file;
            file.path = "/tmp/qmv_probe_bench_" + std::to_string(getpid()) + "_" +
                        std::to_string(size) + ".avi";
            file.seconds = WriteAvi(file.path, size);
            found = files_.emplace(size, file).first;
        }
        return found->second;
    }

private:
    std::map<std::uint64_t, GeneratedFile> files_;
};

GeneratedFiles& Files() {
    static GeneratedFiles files;
    return files;
}

void BM_MeasureMediaLength(benchmark::State& state) {
    const GeneratedFile& file = Files().Get(static_cast<std::uint64_t>(state.range(0)));
    if (file.seconds < 0) {
        state.SkipWithError("cannot write the media file");
        return;
    }
    double length = 0.0;
    for (auto _ : state) {
        length = qmv::MeasureMediaLength(file.path);
        benchmark::DoNotOptimize(length);
    }
    // A probe that gave up early would be fast and wrong.
    if (std::abs(length - file.seconds) > 0.05) {
        state.SkipWithError("the probe measured a wrong length");
    }
    state.counters["media_seconds"] = length;
}
BENCHMARK(BM_MeasureMediaLength)
    ->Arg(std::int64_t{10} << 20)
    ->Arg(std::int64_t{1} << 30)
    ->Unit(benchmark::kMillisecond);

// What a probe costs when there is nothing to measure: finding the already loaded library.
void BM_MeasureMissingFile(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qmv::MeasureMediaLength("/tmp/qmv_probe_bench_missing.avi"));
    }
}
BENCHMARK(BM_MeasureMissingFile)->Unit(benchmark::kMillisecond);

// How far a sampled length may be from the file's true length: half a percent.
constexpr double kSampledTolerance = 0.005;

void BM_MeasureMediaFile(benchmark::State& state, const std::string& path, double expected) {
    double length = 0.0;
    for (auto _ : state) {
        length = qmv::MeasureMediaLength(path);
        benchmark::DoNotOptimize(length);
    }
    // Files too long to count within the count limit are sampled: their length is an estimate.
    if (std::abs(length - expected) > std::max(0.5, expected * kSampledTolerance)) {
        state.SkipWithError("the probe measured a wrong length");
    }
    state.counters["media_seconds"] = length;
    state.counters["expected_seconds"] = expected;
}

// Registers one BM_MeasureMediaFile per entry of QMV_PROBE_BENCH_FILES before main runs.
const bool kFilesRegistered = [] {
    const char* list = std::getenv("QMV_PROBE_BENCH_FILES");
    std::string rest = list != nullptr ? list : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string entry = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::size_t equals = entry.rfind('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string path = entry.substr(0, equals);
        const double expected = std::atof(entry.c_str() + equals + 1);
        benchmark::RegisterBenchmark(("BM_MeasureMediaFile/" + path).c_str(), BM_MeasureMediaFile,
                                     path, expected)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
