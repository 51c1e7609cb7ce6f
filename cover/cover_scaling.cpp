#include "cover/cover_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
    int source_length = 0;
    int limit = 0;
    ZeroedArray<int> first;
    ZeroedArray<int> count;
    ZeroedArray<double> weights;

    bool Compute(int source, int new_length) {
        source_length = source;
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

// Two doubles that the compiler keeps in one vector register where it has them; each lane is
// multiplied and added on its own, exactly as two separate doubles would be.
using DoublePair = double __attribute__((vector_size(16)));

// The running Mitchell sums of one new 32-bit pixel.
struct PixelSums {
    DoublePair red_green = {0, 0};
    DoublePair blue_alpha = {0, 0};

    void Add(double weight, const double* tap) {
        const DoublePair both = {weight, weight};
        DoublePair low;
        DoublePair high;
        std::memcpy(&low, tap, sizeof low);
        std::memcpy(&high, tap + 2, sizeof high);
        red_green += both * low;
        blue_alpha += both * high;
    }
    void Store(std::uint8_t* out) const {
        out[0] = RoundSample(red_green[0]);
        out[1] = RoundSample(red_green[1]);
        out[2] = RoundSample(blue_alpha[0]);
        out[3] = RoundSample(blue_alpha[1]);
    }
};

// One Mitchell pass along a row of 32-bit pixels: in has the source width of the taps, out the
// new one. The row is widened to doubles once, since every source sample takes part in several
// new ones. Each new sample sums its taps from the first to the last; two neighbouring new pixels
// are summed side by side, so that the processor has four independent sums to work on.
void ResampleRow(const std::uint8_t* in, const AxisTaps& taps, int width, double* widened,
                 std::uint8_t* out) {
    const std::size_t samples = static_cast<std::size_t>(taps.source_length) * 4;
    for (std::size_t s = 0; s < samples; ++s) {
        widened[s] = in[s];
    }
    auto taps_of = [&](int x) { return &widened[static_cast<std::size_t>(taps.first[x]) * 4]; };
    int x = 0;
    for (; x + 1 < width; x += 2, out += 8) {
        const double* left_weights = taps.Weights(x);
        const double* right_weights = taps.Weights(x + 1);
        const double* left = taps_of(x);
        const double* right = taps_of(x + 1);
        PixelSums left_sums;
        PixelSums right_sums;
        const int both = std::min(taps.count[x], taps.count[x + 1]);
        for (int k = 0; k < both; ++k) {
            left_sums.Add(left_weights[k], left + 4 * k);
            right_sums.Add(right_weights[k], right + 4 * k);
        }
        for (int k = both; k < taps.count[x]; ++k) {
            left_sums.Add(left_weights[k], left + 4 * k);
        }
        for (int k = both; k < taps.count[x + 1]; ++k) {
            right_sums.Add(right_weights[k], right + 4 * k);
        }
        left_sums.Store(out);
        right_sums.Store(out + 4);
    }
    if (x < width) {
        PixelSums sums;
        for (int k = 0; k < taps.count[x]; ++k) {
            sums.Add(taps.Weights(x)[k], taps_of(x) + 4 * k);
        }
        sums.Store(out);
    }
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
    int Count(std::int64_t i) const { return static_cast<int>(end[i] - Begin(i)); }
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

// A picture scaled while its rows come in. The vertical pass works on a ring of the most recent
// rows taken in (source rows, or rows already resampled along the horizontal axis when that pass
// comes first), as many as one new row takes at most; a new row is made as soon as its last row
// is in, so that every row it takes is still in the ring. The ring holds pointers, so that the
// rows of a whole picture are used where they are.
class RowScaler final : public CoverRowSink {
public:
    // Sets the scaler up for a source of source_width by source_height pixels at the depth (24 or
    // 32) of a new picture of width by height; false when a size is outside the picture limits
    // or memory cannot be had.
    bool Prepare(int source_width, int source_height, int depth, int width, int height,
                 const ScaledRowsMade& rows_made);
    std::uint8_t* RowBuffer() override;
    void AddRow(const std::uint8_t* row) override;
    // The scaled picture; the source rows not taken count as black.
    std::optional<CoverImage> Finish();

private:
    enum class Method { kCopy, kArea, kMitchellRowsFirst, kMitchellColumnsFirst };

    std::uint8_t* RingSlot(int row) {
        return &ring_[static_cast<std::size_t>(row % ring_size_) * ring_stride_];
    }
    const std::uint8_t* RingRow(std::int64_t row) const { return ring_rows_[row % ring_size_]; }
    int LastRowOf(int y) const;
    void TellRowsMade(int rows) const {
        if (*rows_made_) {
            (*rows_made_)(*target_, rows);
        }
    }
    void ResampleColumn(int y, std::uint8_t* out);
    void AverageRow(int y, std::uint8_t* out);
    void MakeRow(int y);

    Method method_ = Method::kCopy;
    int source_width_ = 0;
    int source_height_ = 0;
    std::size_t source_stride_ = 0;
    std::optional<CoverImage> target_;

    AxisTaps horizontal_;  // Mitchell
    AxisTaps vertical_;
    AreaTaps across_;  // area averaging
    AreaTaps down_;

    int ring_size_ = 0;
    std::size_t ring_stride_ = 0;  // bytes of one row in the ring
    ZeroedBytes ring_;             // memory for the ring's rows that are made or decoded here
    ZeroedArray<const std::uint8_t*> ring_rows_;
    ZeroedBytes input_;                       // a source row, when the horizontal pass comes first
    ZeroedBytes middle_;                      // a row after the vertical pass, when it comes first
    ZeroedArray<double> widened_;             // a row's samples as doubles
    ZeroedArray<double> sums_;                // per sample of a ring row: the Mitchell sums
    ZeroedArray<std::uint32_t> column_sums_;  // per sample of a ring row: the area sums

    const ScaledRowsMade* rows_made_ = nullptr;  // told when new rows are made, when not empty
    int rows_in_ = 0;                            // source rows taken
    int rows_out_ = 0;                           // new rows made
    std::uint8_t* lent_ = nullptr;               // the memory RowBuffer gave out for the next row
};

bool RowScaler::Prepare(int source_width, int source_height, int depth, int width, int height,
                        const ScaledRowsMade& rows_made) {
    rows_made_ = &rows_made;
    target_ = AllocateCoverImage(width, height, depth);
    if (!target_ || !CoverImageFits(source_width, source_height, depth)) {
        return false;
    }
    source_width_ = source_width;
    source_height_ = source_height;
    source_stride_ = static_cast<std::size_t>(source_width) * target_->BytesPerPixel();
    if (source_width == width && source_height == height) {
        method_ = Method::kCopy;
        return true;
    }
    int most_taps = 0;
    if (depth == 24) {
        method_ = Method::kArea;
        if (!across_.Compute(source_width, width) || !down_.Compute(source_height, height)) {
            return false;
        }
        ring_stride_ = source_stride_;
        column_sums_ = AllocateZeroedArray<std::uint32_t>(ring_stride_);
        if (!column_sums_) {
            return false;
        }
        for (int y = 0; y < height; ++y) {
            most_taps = std::max(most_taps, down_.Count(y));
        }
    } else {
        if (!horizontal_.Compute(source_width, width) ||
            !vertical_.Compute(source_height, height)) {
            return false;
        }
        // The horizontal pass comes first when source height * new width <= source width * new
        // height (for a square new size: when the picture is at least as wide as high).
        const bool rows_first = static_cast<std::int64_t>(source_height) * width <=
                                static_cast<std::int64_t>(source_width) * height;
        method_ = rows_first ? Method::kMitchellRowsFirst : Method::kMitchellColumnsFirst;
        ring_stride_ = rows_first ? static_cast<std::size_t>(width) * 4 : source_stride_;
        widened_ = AllocateZeroedArray<double>(source_stride_);
        sums_ = AllocateZeroedArray<double>(ring_stride_);
        (rows_first ? input_ : middle_) = AllocateZeroedBytes(source_stride_);
        if (!widened_ || !sums_ || !(rows_first ? input_ : middle_)) {
            return false;
        }
        for (int y = 0; y < height; ++y) {
            most_taps = std::max(most_taps, vertical_.count[y]);
        }
    }
    ring_size_ = std::max(1, most_taps);
    ring_ = AllocateZeroedBytes(static_cast<std::size_t>(ring_size_) * ring_stride_);
    ring_rows_ = AllocateZeroedArray<const std::uint8_t*>(static_cast<std::size_t>(ring_size_));
    return ring_ && ring_rows_;
}

std::uint8_t* RowScaler::RowBuffer() {
    if (lent_ == nullptr) {
        switch (method_) {
            case Method::kCopy:
                lent_ = target_->Row(rows_in_);
                break;
            case Method::kMitchellRowsFirst:
                lent_ = input_.get();
                break;
            case Method::kArea:
            case Method::kMitchellColumnsFirst:
                lent_ = RingSlot(rows_in_);
                break;
        }
        std::memset(lent_, 0, source_stride_);
    }
    return lent_;
}

void RowScaler::AddRow(const std::uint8_t* row) {
    if (rows_in_ >= source_height_) {
        return;
    }
    lent_ = nullptr;
    const int r = rows_in_++;
    switch (method_) {
        case Method::kCopy:
            if (row != target_->Row(r)) {
                std::memcpy(target_->Row(r), row, source_stride_);
            }
            TellRowsMade(rows_in_);
            return;
        case Method::kMitchellRowsFirst:
            ResampleRow(row, horizontal_, target_->width, widened_.get(), RingSlot(r));
            ring_rows_[r % ring_size_] = RingSlot(r);
            break;
        case Method::kArea:
        case Method::kMitchellColumnsFirst:
            ring_rows_[r % ring_size_] = row;
            break;
    }
    const int made_before = rows_out_;
    while (rows_out_ < target_->height && LastRowOf(rows_out_) <= r) {
        MakeRow(rows_out_++);
    }
    if (rows_out_ != made_before) {
        TellRowsMade(rows_out_);
    }
}

std::optional<CoverImage> RowScaler::Finish() {
    while (rows_in_ < source_height_) {
        AddRow(RowBuffer());
    }
    return std::move(target_);
}

int RowScaler::LastRowOf(int y) const {
    return method_ == Method::kArea ? static_cast<int>(down_.first[y]) + down_.Count(y) - 1
                                    : vertical_.first[y] + vertical_.count[y] - 1;
}

// The vertical Mitchell pass for new row y, a whole row of sums at a time so that memory is read
// in order; each sample still sums its taps from the first to the last.
void RowScaler::ResampleColumn(int y, std::uint8_t* out) {
    std::fill(sums_.get(), sums_.get() + ring_stride_, 0.0);
    const double* weights = vertical_.Weights(y);
    for (int k = 0; k < vertical_.count[y]; ++k) {
        const std::uint8_t* in = RingRow(vertical_.first[y] + k);
        for (std::size_t s = 0; s < ring_stride_; ++s) {
            sums_[s] += weights[k] * in[s];
        }
    }
    for (std::size_t s = 0; s < ring_stride_; ++s) {
        out[s] = RoundSample(sums_[s]);
    }
}

// Area averaging of new row y in exact integer arithmetic: the source rows it covers are summed
// with their vertical weights, and those column sums reduced along the horizontal axis. Whole
// numbers add up alike in any order, so the vertical pass comes first, on the rows as they come.
void RowScaler::AverageRow(int y, std::uint8_t* out) {
    // A column sum is at most 255 * source height < 2^28.
    std::fill(column_sums_.get(), column_sums_.get() + ring_stride_, 0U);
    std::int64_t row = down_.first[y];
    for (std::int64_t t = down_.Begin(y); t < down_.end[y]; ++t, ++row) {
        const std::uint32_t weight = down_.weights[t];
        const std::uint8_t* in = RingRow(row);
        for (std::size_t s = 0; s < ring_stride_; ++s) {
            column_sums_[s] += weight * in[s];
        }
    }
    const auto divisor =
        static_cast<std::uint64_t>(source_width_) * static_cast<std::uint64_t>(source_height_);
    for (int x = 0; x < target_->width; ++x, out += 3) {
        const std::uint32_t* column = &column_sums_[3 * static_cast<std::size_t>(across_.first[x])];
        std::uint64_t r = 0;
        std::uint64_t g = 0;
        std::uint64_t b = 0;
        for (std::int64_t t = across_.Begin(x); t < across_.end[x]; ++t, column += 3) {
            const std::uint64_t weight = across_.weights[t];
            r += weight * column[0];
            g += weight * column[1];
            b += weight * column[2];
        }
        out[0] = DivideRounded(r, divisor);
        out[1] = DivideRounded(g, divisor);
        out[2] = DivideRounded(b, divisor);
    }
}

void RowScaler::MakeRow(int y) {
    std::uint8_t* out = target_->Row(y);
    switch (method_) {
        case Method::kArea:
            AverageRow(y, out);
            break;
        case Method::kMitchellRowsFirst:
            ResampleColumn(y, out);
            break;
        case Method::kMitchellColumnsFirst:
            ResampleColumn(y, middle_.get());
            ResampleRow(middle_.get(), horizontal_, target_->width, widened_.get(), out);
            break;
        case Method::kCopy:
            break;
    }
}

// The rows of a picture in memory, sent where they are.
class PictureRows final : public CoverRowSource {
public:
    explicit PictureRows(const CoverImage& picture) : picture_(picture) {}
    void SendRows(CoverRowSink* sink) override {
        for (int y = 0; y < picture_.height; ++y) {
            sink->AddRow(picture_.Row(y));
        }
    }

private:
    const CoverImage& picture_;
};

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

std::optional<CoverImage> ScaleCoverRows(int source_width, int source_height, int depth, int width,
                                         int height, CoverRowSource* source,
                                         const ScaledRowsMade& rows_made) {
    RowScaler scaler;
    if (!scaler.Prepare(source_width, source_height, depth, width, height, rows_made)) {
        return std::nullopt;
    }
    source->SendRows(&scaler);
    return scaler.Finish();
}

std::optional<CoverImage> ScaledCoverImage(const CoverImage& picture, int width, int height,
                                           const ScaledRowsMade& rows_made) {
    PictureRows rows(picture);
    return ScaleCoverRows(picture.width, picture.height, picture.depth, width, height, &rows,
                          rows_made);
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
