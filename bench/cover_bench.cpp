// The cover step on a 4,000 by 3,000 picture: loading and scaling to 512 by 512 (row by row as
// the picture decodes) and packing into a header, from a JPEG, a PNG and a PNG with alpha (which
// takes the Mitchell resampling); then loading the whole picture alone, scaling alone and packing
// alone.
// Whole encrypt runs with and without a cover: cover_whole_run.sh.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// After the standard headers: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "cover/cover_image.h"
#include "cover/cover_scaling.h"
#include "cover/cover_step.h"
#include "cover/cover_thumbnail.h"

namespace {

// Both dimensions are shared by the pixel maker, the two encoders and the scaling benchmark, so
// changing them here keeps the buffers and the declared image sizes in step.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photograph-like picture: smooth colour fields with fine texture, so that neither codec
// meets a trivially compressible picture.
std::vector<std::uint8_t> MakePixels(int channels) {
    // The cast comes first so that the whole product is computed in std::size_t: 36,000,000 bytes
    // for three channels, 48,000,000 for four.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * channels);
    // A fixed seed gives the same picture in every run, so timings of different runs compare like
    // with like.
    std::uint32_t noise = 12345;
    std::size_t at = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The top four
            // bits give 0 to 15, so grain lies between -8 and 7.
            noise = noise * 1664525U + 1013904223U;
            const int grain = static_cast<int>(noise >> 28) - 8;
            const double u = x / 400.0;
            const double v = y / 300.0;
            // The fourth sample is alpha: it stays between 150 and 250 and takes no grain, so no
            // pixel is fully opaque or fully transparent. With three channels it is computed but
            // not stored.
            const int samples[4] = {
                static_cast<int>(128 + 100 * std::sin(u) * std::cos(v)) + grain,
                static_cast<int>(128 + 90 * std::sin(u * 0.7 + v)) + grain,
                static_cast<int>(128 + 80 * std::cos(u * 1.3 - v * 0.5)) + grain,
                static_cast<int>(200 + 50 * std::sin(v))};
            for (int c = 0; c < channels; ++c) {
                pixels[at++] = static_cast<std::uint8_t>(std::clamp(samples[c], 0, 255));
            }
        }
    }
    return pixels;
}

// The process ID in the name keeps concurrent runs apart. The stream is a temporary that closes at
// the end of its statement, so its data is flushed before the path is returned.
std::string WriteFile(const std::string& name, const void* data, std::size_t size) {
    const std::string path = "/tmp/qmv_cover_bench_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::string WriteJpeg() {
    const std::vector<std::uint8_t> pixels = MakePixels(3);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // failures through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0, the library allocates the output itself and enlarges
    // it as needed; the caller has to release it with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because
    // this call would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The library's row type is not const, but compression only reads the samples. Rows are
        // packed without padding: row 2 starts at 2 * 4000 * 3 = 24,000.
        auto* row = const_cast<JSAMPLE*>(&pixels[info.next_scanline * kWidth * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // buffer and size are final only after this call has flushed the remaining output, so the file
    // is written after it.
    jpeg_finish_compress(&info);
    const std::string path = WriteFile("cover.jpg", buffer, size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return path;
}

std::string WritePng(bool with_alpha) {
    const std::vector<std::uint8_t> pixels = MakePixels(with_alpha ? 4 : 3);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = with_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer this call only works out the size needed; the second one encodes into a
    // vector of that size. The row stride 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> file(size);
    png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr);
    return WriteFile(with_alpha ? "cover_alpha.png" : "cover.png", file.data(), size);
}

// A picture file made once per process (the benchmark functions run several times) and
// removed at its end.
class BenchFile {
public:
    explicit BenchFile(std::string path) : path_(std::move(path)) {}
    // A copy would delete the file in its destructor while the other object still names it.
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;
    ~BenchFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void CoverStep(benchmark::State& state, const BenchFile& file) {
    // One header serves all iterations, so its allocation stays out of the timing and each pass
    // stores the cover over the previous one.
    auto header = qmv::AllocateDRMHeader();
    for (auto _ : state) {
        const qmv::CoverOutcome outcome = qmv::SetHeaderCover(header.get(), file.path());
        if (outcome != qmv::CoverOutcome::kStored) {
            state.SkipWithError("the cover was not stored");
            break;
        }
        benchmark::DoNotOptimize(header->bytes.data());
    }
}

const BenchFile& JpegFile() {
    // Built on the first call, so a filtered run makes only the files it needs, and before the
    // caller's timed loop starts. The static's destructor removes the file at normal process exit.
    static const BenchFile file(WriteJpeg());
    return file;
}
const BenchFile& PngFile() {
    static const BenchFile file(WritePng(false));
    return file;
}
const BenchFile& PngAlphaFile() {
    static const BenchFile file(WritePng(true));
    return file;
}

void BM_CoverStepJpeg(benchmark::State& state) {
    CoverStep(state, JpegFile());
}
void BM_CoverStepPng(benchmark::State& state) {
    CoverStep(state, PngFile());
}
void BM_CoverStepPngAlpha(benchmark::State& state) {
    CoverStep(state, PngAlphaFile());
}

// The loading alone.
void Load(benchmark::State& state, const BenchFile& file) {
    for (auto _ : state) {
        // The picture is released at the end of each iteration, so the time includes freeing its
        // pixels.
        std::optional<qmv::CoverImage> picture = qmv::LoadCoverImage(file.path());
        if (!picture) {
            state.SkipWithError("the picture did not load");
            break;
        }
        benchmark::DoNotOptimize(picture->pixels.get());
    }
}

void BM_LoadJpeg(benchmark::State& state) {
    Load(state, JpegFile());
}
void BM_LoadPng(benchmark::State& state) {
    Load(state, PngFile());
}
void BM_LoadPngAlpha(benchmark::State& state) {
    Load(state, PngAlphaFile());
}

// The scaling alone, for each method.
void BM_ScaleCoverImage(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    // Static, so repeated calls reuse the pixels; the first call makes both sets, whichever depth
    // it measures.
    static const std::vector<std::uint8_t> rgb = MakePixels(3);
    static const std::vector<std::uint8_t> rgba = MakePixels(4);
    const std::vector<std::uint8_t>& pixels = depth == 24 ? rgb : rgba;
    std::optional<qmv::CoverImage> source = qmv::AllocateCoverImage(kWidth, kHeight, depth);
    std::copy(pixels.begin(), pixels.end(), source->pixels.get());
    for (auto _ : state) {
        std::optional<qmv::CoverImage> scaled = qmv::ScaledCoverImage(*source, 512, 512);
        benchmark::DoNotOptimize(scaled->pixels.get());
    }
}

// The packing of a 512 by 512 picture into the header's thumbnail alone.
void BM_EncodeCoverThumbnail(benchmark::State& state) {
    std::optional<qmv::CoverImage> picture = qmv::AllocateCoverImage(512, 512, 24);
    std::uint32_t noise = 12345;
    // Every byte is the top byte of a new generator step, so unlike MakePixels this picture is
    // pure noise without smooth areas.
    for (std::size_t i = 0; i < 512 * 512 * 3; ++i) {
        noise = noise * 1664525U + 1013904223U;
        picture->pixels[i] = static_cast<std::uint8_t>(noise >> 24);
    }
    auto header = qmv::AllocateDRMHeader();
    for (auto _ : state) {
        qmv::EncodeCoverThumbnail(header.get(), *picture);
        benchmark::DoNotOptimize(header->bytes.data());
    }
}

// UseRealTime bases the iteration count and the rates on wall-clock time, which also covers
// waiting for the file and work outside the main thread.
BENCHMARK(BM_CoverStepJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoverStepPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoverStepPngAlpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPngAlpha)->Unit(benchmark::kMillisecond)->UseRealTime();
// The arguments are the depths: 24 picks the RGB pixels, 32 the RGBA ones.
BENCHMARK(BM_ScaleCoverImage)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeCoverThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace
