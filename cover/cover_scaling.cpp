#include "cover/cover_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace qmv {
namespace {

// Filter radius and stretch of an axis: when shrinking, the filter is widened by the reduction.
struct MitchellAxis {
    double scale;
    double radius;
    double stretch;

    MitchellAxis(int source_length, int new_length)
        : scale(static_cast<double>(new_length) / source_length),
          radius(scale >= 1 ? 2.0 : 2.0 / scale),
          stretch(scale >= 1 ? 1.0 : scale) {}
};

// The taps of every new position of one axis, each row of the table padded to the tap limit.
struct AxisTaps {
    int limit = 0;
    ZeroedArray<int> first;
    ZeroedArray<int> count;
    ZeroedArray<double> weights;

    bool Compute(int source_length, int new_length) {
        limit = MitchellTapLimit(source_length, new_length);
        const auto positions = static_cast<std::size_t>(new_length);
        first = AllocateZeroedArray<int>(positions);
        count = AllocateZeroedArray<int>(positions);
        weights = AllocateZeroedArray<double>(positions * static_cast<std::size_t>(limit));
        if (!first || !count || !weights) {
            return false;
        }
        for (int i = 0; i < new_length; ++i) {
            first[i] = MitchellTaps(source_length, new_length, i, Weights(i), &count[i]);
        }
        return true;
    }
    double* Weights(int i) { return &weights[static_cast<std::size_t>(i) * limit]; }
    const double* Weights(int i) const { return &weights[static_cast<std::size_t>(i) * limit]; }
};

std::uint8_t RoundSample(double sum) {
    const double value = sum + 0.5;  // then truncated towards zero and clamped
    if (value <= 0) {
        return 0;
    }
    if (value >= 255) {
        return 255;
    }
    return static_cast<std::uint8_t>(value);
}

// One Mitchell pass along the rows of a 32-bit picture. Each source row is widened to doubles
// once, since every source sample takes part in several new ones.
bool ResampleRows(const CoverImage& source, const AxisTaps& taps, CoverImage* target) {
    const std::size_t samples = source.Stride();
    ZeroedArray<double> row = AllocateZeroedArray<double>(samples);
    if (!row) {
        return false;
    }
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.Row(y);
        for (std::size_t s = 0; s < samples; ++s) {
            row[s] = in[s];
        }
        std::uint8_t* out = target->Row(y);
        for (int x = 0; x < target->width; ++x, out += 4) {
            const double* weights = taps.Weights(x);
            const double* tap = &row[static_cast<std::size_t>(taps.first[x]) * 4];
            double sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < taps.count[x]; ++k, tap += 4) {
                for (int c = 0; c < 4; ++c) {
                    sum[c] += weights[k] * tap[c];
                }
            }
            for (int c = 0; c < 4; ++c) {
                out[c] = RoundSample(sum[c]);
            }
        }
    }
    return true;
}

// One Mitchell pass along the columns, a whole row of sums at a time so that memory is read in
// order; each sample still sums its taps from the first to the last.
bool ResampleColumns(const CoverImage& source, const AxisTaps& taps, CoverImage* target) {
    const std::size_t samples = source.Stride();
    ZeroedArray<double> sums = AllocateZeroedArray<double>(samples);
    if (!sums) {
        return false;
    }
    for (int y = 0; y < target->height; ++y) {
        std::fill(sums.get(), sums.get() + samples, 0.0);
        const double* weights = taps.Weights(y);
        for (int k = 0; k < taps.count[y]; ++k) {
            const std::uint8_t* in = source.Row(taps.first[y] + k);
            for (std::size_t s = 0; s < samples; ++s) {
                sums[s] += weights[k] * in[s];
            }
        }
        std::uint8_t* out = target->Row(y);
        for (std::size_t s = 0; s < samples; ++s) {
            out[s] = RoundSample(sums[s]);
        }
    }
    return true;
}

// Mitchell-Netravali resampling of a 32-bit picture: the two axes one after the other through an
// intermediate picture, the axis that shrinks most first.
std::optional<CoverImage> ResampleMitchell(const CoverImage& source, int width, int height) {
    AxisTaps horizontal;
    AxisTaps vertical;
    if (!horizontal.Compute(source.width, width) || !vertical.Compute(source.height, height)) {
        return std::nullopt;
    }
    const bool rows_first = static_cast<std::int64_t>(source.height) * width <=
                            static_cast<std::int64_t>(source.width) * height;
    std::optional<CoverImage> middle = rows_first ? AllocateCoverImage(width, source.height, 32)
                                                  : AllocateCoverImage(source.width, height, 32);
    std::optional<CoverImage> target = AllocateCoverImage(width, height, 32);
    if (!middle || !target) {
        return std::nullopt;
    }
    const bool done = rows_first ? ResampleRows(source, horizontal, &*middle) &&
                                       ResampleColumns(*middle, vertical, &*target)
                                 : ResampleColumns(source, vertical, &*middle) &&
                                       ResampleRows(*middle, horizontal, &*target);
    if (!done) {
        return std::nullopt;
    }
    return target;
}

// Area coverage on one axis, counted in units of 1 / (source_length * new_length) of the
// axis: source position k covers [k * new_length, (k + 1) * new_length), new position i covers
// [i * source_length, (i + 1) * source_length). Every weight is a whole number (at most
// new_length) and the weights of one new position add up to source_length.
struct AreaTaps {
    ZeroedArray<std::int64_t> first;  // per new position
    ZeroedArray<std::int64_t> end;    // its weights are weights[end[i - 1] .. end[i]]
    ZeroedArray<std::uint32_t> weights;

    bool Compute(std::int64_t source_length, std::int64_t new_length) {
        const auto positions = static_cast<std::size_t>(new_length);
        // Each new position reaches at most source_length / new_length + 2 source positions.
        const auto total = static_cast<std::size_t>(source_length + 2 * new_length);
        first = AllocateZeroedArray<std::int64_t>(positions);
        end = AllocateZeroedArray<std::int64_t>(positions);
        weights = AllocateZeroedArray<std::uint32_t>(total);
        if (!first || !end || !weights) {
            return false;
        }
        std::int64_t at = 0;
        for (std::int64_t i = 0; i < new_length; ++i) {
            const std::int64_t low = i * source_length;
            const std::int64_t high = low + source_length;
            first[i] = low / new_length;
            for (std::int64_t k = first[i]; k * new_length < high; ++k) {
                const std::int64_t covered =
                    std::min(high, (k + 1) * new_length) - std::max(low, k * new_length);
                weights[at++] = static_cast<std::uint32_t>(covered);
            }
            end[i] = at;
        }
        return true;
    }
    std::int64_t Begin(std::int64_t i) const { return i == 0 ? 0 : end[i - 1]; }
};

// The quotient as the nearest whole number, an exact half going to the even neighbour.
std::uint8_t DivideRounded(std::uint64_t sum, std::uint64_t divisor) {
    std::uint64_t quotient = sum / divisor;
    const std::uint64_t twice_rest = 2 * (sum % divisor);
    if (twice_rest > divisor || (twice_rest == divisor && quotient % 2 == 1)) {
        ++quotient;
    }
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(quotient, 255));
}

// Area averaging of a 24-bit picture in exact integer arithmetic. Rows are first reduced along
// the horizontal axis and then summed with their vertical weights into each new row; the two most
// recent reduced rows are kept, which covers the rows that neighbouring new rows share.
std::optional<CoverImage> AverageAreas(const CoverImage& source, int width, int height) {
    std::optional<CoverImage> target = AllocateCoverImage(width, height, 24);
    const auto row_samples = static_cast<std::size_t>(width) * 3;
    // A reduced sample is at most 255 * source width < 2^28.
    ZeroedArray<std::uint32_t> reduced = AllocateZeroedArray<std::uint32_t>(2 * row_samples);
    ZeroedArray<std::uint64_t> sums = AllocateZeroedArray<std::uint64_t>(row_samples);
    AreaTaps across;
    AreaTaps down;
    if (!target || !reduced || !sums || !across.Compute(source.width, width) ||
        !down.Compute(source.height, height)) {
        return std::nullopt;
    }
    std::int64_t held[2] = {-1, -1};  // the source rows in the two reduced slots
    auto reduced_row = [&](std::int64_t row) -> const std::uint32_t* {
        for (int slot = 0; slot < 2; ++slot) {
            if (held[slot] == row) {
                return &reduced[slot * row_samples];
            }
        }
        const int slot = held[0] < held[1] ? 0 : 1;  // the older of the two
        held[slot] = row;
        std::uint32_t* out = &reduced[slot * row_samples];
        const std::uint8_t* in = source.Row(static_cast<int>(row));
        for (std::int64_t x = 0; x < width; ++x, out += 3) {
            const std::uint8_t* pixel = in + 3 * across.first[x];
            std::uint32_t r = 0;
            std::uint32_t g = 0;
            std::uint32_t b = 0;
            for (std::int64_t t = across.Begin(x); t < across.end[x]; ++t, pixel += 3) {
                const std::uint32_t weight = across.weights[t];
                r += weight * pixel[0];
                g += weight * pixel[1];
                b += weight * pixel[2];
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
        }
        return &reduced[slot * row_samples];
    };
    const auto divisor =
        static_cast<std::uint64_t>(source.width) * static_cast<std::uint64_t>(source.height);
    for (std::int64_t y = 0; y < height; ++y) {
        std::fill(sums.get(), sums.get() + row_samples, 0);
        std::int64_t row = down.first[y];
        for (std::int64_t t = down.Begin(y); t < down.end[y]; ++t, ++row) {
            const std::uint64_t weight = down.weights[t];
            const std::uint32_t* in = reduced_row(row);
            for (std::size_t s = 0; s < row_samples; ++s) {
                sums[s] += weight * in[s];
            }
        }
        std::uint8_t* out = target->Row(static_cast<int>(y));
        for (std::size_t s = 0; s < row_samples; ++s) {
            out[s] = DivideRounded(sums[s], divisor);
        }
    }
    return target;
}

}  // namespace

double MitchellFilter(double t) {
    const double a = std::fabs(t);
    if (a < 1) {
        return 7.0 / 6.0 * a * a * a - 2.0 * a * a + 8.0 / 9.0;
    }
    if (a < 2) {
        return -7.0 / 18.0 * a * a * a + 2.0 * a * a - 10.0 / 3.0 * a + 16.0 / 9.0;
    }
    return 0;
}

int MitchellTapLimit(int source_length, int new_length) {
    return 2 * static_cast<int>(std::ceil(MitchellAxis(source_length, new_length).radius)) + 1;
}

int MitchellTaps(int source_length, int new_length, int index, double* weights, int* count) {
    const MitchellAxis axis(source_length, new_length);
    const double centre = index / axis.scale + (0.5 / axis.scale - 0.5);
    int first = std::max(0, static_cast<int>(std::floor(centre - axis.radius)));
    const int last = std::min(source_length - 1, static_cast<int>(std::ceil(centre + axis.radius)));
    if (last - first + 1 > MitchellTapLimit(source_length, new_length)) {
        ++first;
    }
    *count = std::max(0, last - first + 1);
    double sum = 0;
    for (int k = 0; k < *count; ++k) {
        weights[k] = axis.stretch * MitchellFilter(axis.stretch * (centre - (first + k)));
        sum += weights[k];
    }
    if (sum > 0 && sum != 1) {
        for (int k = 0; k < *count; ++k) {
            weights[k] /= sum;
        }
    }
    return first;
}

std::optional<CoverImage> ScaledCoverImage(const CoverImage& picture, int width, int height) {
    if (picture.width == width && picture.height == height) {
        return CloneCoverImage(picture);
    }
    return picture.depth == 32 ? ResampleMitchell(picture, width, height)
                               : AverageAreas(picture, width, height);
}

bool ScaleCoverImage(CoverImage* picture, int width, int height) {
    if (picture->width == width && picture->height == height) {
        return true;
    }
    std::optional<CoverImage> scaled = ScaledCoverImage(*picture, width, height);
    if (!scaled) {
        return false;
    }
    *picture = std::move(*scaled);
    return true;
}

}  // namespace qmv
