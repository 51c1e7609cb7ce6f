#include "cover/cover_scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cover/threaded_rows.h"

namespace qmv {
namespace {

// A picture whose every sample of pixel (x, y) is value(x, y); alpha too at 32 bits.
template <typename Value>
CoverImage GreyPicture(int width, int height, int depth, Value value) {
    CoverImage picture = *AllocateCoverImage(width, height, depth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < picture.BytesPerPixel(); ++c) {
                picture.Row(y)[static_cast<std::size_t>(x) * picture.BytesPerPixel() + c] =
                    static_cast<std::uint8_t>(value(x, y));
            }
        }
    }
    return picture;
}

// The rows of one sample (red) of picture.
std::vector<std::vector<int>> Reds(const CoverImage& picture) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < picture.height; ++y) {
        rows.emplace_back();
        for (int x = 0; x < picture.width; ++x) {
            rows.back().push_back(static_cast<int>(GetCoverPixel(picture, x, y) & 0xFF));
        }
    }
    return rows;
}

TEST(MitchellFilterTest, HasTheCubicsValues) {
    // Values of the two cubics worked out with fractions; the double evaluation is within 1e-12.
    EXPECT_NEAR(MitchellFilter(0), 8.0 / 9.0, 1e-12);
    EXPECT_NEAR(MitchellFilter(0.5), 0.5347222222222222, 1e-12);
    EXPECT_NEAR(MitchellFilter(-1), 1.0 / 18.0, 1e-12);
    EXPECT_NEAR(MitchellFilter(1.5), -0.034722222222222224, 1e-12);
    EXPECT_NEAR(MitchellFilter(2), 0, 1e-12);
    EXPECT_NEAR(MitchellFilter(-7.5), 0, 1e-12);
}

TEST(MitchellTapsTest, WidensTheFilterWhenShrinking) {
    // 4 to 2: scale 1/2, radius 4, stretch 1/2. Position 0 centres on 0.5 and reaches all four
    // sources; weights 1/2 M((0.5 - k) / 2), divided by their sum 0.8984375.
    std::vector<double> weights(static_cast<std::size_t>(MitchellTapLimit(4, 2)));
    EXPECT_EQ(weights.size(), 9U);
    int count = 0;
    EXPECT_EQ(MitchellTaps(4, 2, 0, weights.data(), &count), 0);
    ASSERT_EQ(count, 4);
    const double expected[] = {0.43526570048309177, 0.43526570048309177, 0.14251207729468598,
                               -0.013043478260869565};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(weights[k], expected[k], 1e-12) << "tap " << k;
    }
}

TEST(MitchellTapsTest, DropsTheFirstTapBeyondTheLimit) {
    // 10 to 20: radius 2, at most 5 taps. Position 9 centres on 4.25: taps 2 to 7 are six, so
    // the first moves to 3; the weights M(1.25), M(0.25), M(0.75), M(1.75), M(2.75) add up to 1.
    std::vector<double> weights(static_cast<std::size_t>(MitchellTapLimit(10, 20)));
    ASSERT_EQ(weights.size(), 5U);
    int count = 0;
    EXPECT_EQ(MitchellTaps(10, 20, 9, weights.data(), &count), 3);
    ASSERT_EQ(count, 5);
    const double expected[] = {-0.0234375, 0.7821180555555556, 0.2560763888888889,
                               -0.014756944444444444, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(weights[k], expected[k], 1e-12) << "tap " << k;
    }
    // Near the ends the taps are cut at the picture's edge.
    EXPECT_EQ(MitchellTaps(10, 20, 0, weights.data(), &count), 0);
    EXPECT_EQ(count, 3);  // centre -0.25: taps 0 to 2
    EXPECT_EQ(MitchellTaps(10, 20, 19, weights.data(), &count), 7);
    EXPECT_EQ(count, 3);  // centre 9.25: taps 7 to 9
}

TEST(ScaleCoverImageTest, ResamplesThirtyTwoBitPicturesWithTheMitchellFilter) {
    // 4 by 1 to 2 by 1 with the weights above: 68.70 and 212.30 are rounded to 69 and 212; the
    // single row is kept by a one-tap vertical pass. Alpha is resampled alike.
    const int row[] = {0, 100, 200, 255};
    CoverImage picture = GreyPicture(4, 1, 32, [&](int x, int) { return row[x]; });
    ASSERT_TRUE(ScaleCoverImage(&picture, 2, 1));
    EXPECT_EQ(Reds(picture), (std::vector<std::vector<int>>{{69, 212}}));
    EXPECT_EQ(picture.Row(0)[3], 69);
    EXPECT_EQ(picture.Row(0)[7], 212);
}

TEST(ScaleCoverImageTest, RunsTheAxisThatShrinksMoreFirst) {
    // 3 by 5 to 2 by 2: 5 * 2 > 3 * 2, so the columns go first. Rows first would give the
    // bottom row 119, 132, since the intermediate picture is rounded to whole samples.
    const int source[5][3] = {
        {90, 37, 37}, {90, 0, 180}, {255, 0, 255}, {0, 37, 180}, {255, 180, 90}};
    CoverImage picture = GreyPicture(3, 5, 32, [&](int x, int y) { return source[y][x]; });
    ASSERT_TRUE(ScaleCoverImage(&picture, 2, 2));
    EXPECT_EQ(Reds(picture), (std::vector<std::vector<int>>{{79, 97}, {120, 133}}));
}

TEST(ScaleCoverImageTest, AveragesTheCoveredAreaOfTwentyFourBitPictures) {
    // 3 to 2: each new pixel covers one and a half source pixels.
    CoverImage shrink = GreyPicture(3, 1, 24, [](int x, int) { return x == 0 ? 30 : x * 60; });
    ASSERT_TRUE(ScaleCoverImage(&shrink, 2, 1));
    // (2 * 30 + 60) / 3 = 40, (60 + 2 * 120) / 3 = 100.
    EXPECT_EQ(Reds(shrink), (std::vector<std::vector<int>>{{40, 100}}));

    // 2 to 3: the middle pixel covers half of each source pixel; halves go to the even value.
    for (auto [left, right, middle] : {std::tuple{1, 2, 2}, std::tuple{2, 3, 2}}) {
        CoverImage grow = GreyPicture(1, 2, 24, [&](int, int y) { return y == 0 ? left : right; });
        ASSERT_TRUE(ScaleCoverImage(&grow, 1, 3));
        EXPECT_EQ(Reds(grow), (std::vector<std::vector<int>>{{left}, {middle}, {right}}));
    }
}

TEST(ScaleCoverImageTest, SqueezesAWidePictureWithoutCuttingOrBorders) {
    // 1,024 by 512 to 512 by 512: every new pixel is the average of two source columns.
    auto value = [](int x, int y) { return (x * 3 + y) % 251; };
    CoverImage wide = GreyPicture(1024, 512, 24, value);
    ASSERT_TRUE(ScaleCoverImage(&wide, 512, 512));
    ASSERT_EQ(wide.width, 512);
    ASSERT_EQ(wide.height, 512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const int sum = value(2 * x, y) + value(2 * x + 1, y);
            const int expected = sum / 2 + (sum % 2 == 1 && (sum / 2) % 2 == 1 ? 1 : 0);
            ASSERT_EQ(static_cast<int>(GetCoverPixel(wide, x, y) & 0xFF), expected)
                << x << ", " << y;
        }
    }

    // At 32 bits: a picture red on its left half and blue on its right keeps both halves whole.
    CoverImage halves = GreyPicture(1024, 512, 32, [](int, int) { return 0; });
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            halves.Row(y)[4 * x + (x < 512 ? 0 : 2)] = 255;
        }
    }
    ASSERT_TRUE(ScaleCoverImage(&halves, 512, 512));
    for (int y : {0, 255, 511}) {
        EXPECT_EQ(GetCoverPixel(halves, 0, y), 0x0000FFU);
        EXPECT_EQ(GetCoverPixel(halves, 254, y), 0x0000FFU);
        EXPECT_EQ(GetCoverPixel(halves, 257, y), 0xFF0000U);
        EXPECT_EQ(GetCoverPixel(halves, 511, y), 0xFF0000U);
    }
}

TEST(ScaleCoverImageTest, LeavesAPictureOfTheSizeUntouched) {
    CoverImage picture = GreyPicture(512, 512, 32, [](int x, int y) { return x ^ y; });
    const std::uint8_t* pixels = picture.pixels.get();
    ASSERT_TRUE(ScaleCoverImage(&picture, 512, 512));
    EXPECT_EQ(picture.pixels.get(), pixels);
    EXPECT_EQ(GetCoverPixel(picture, 3, 5), 0x060606U);
}

TEST(ScaleCoverImageTest, KeepsFlatColoursFlat) {
    for (int depth : {24, 32}) {
        for (auto [width, height] : {std::pair{37, 900}, std::pair{3, 2}, std::pair{700, 700}}) {
            CoverImage picture = GreyPicture(width, height, depth, [](int, int) { return 255; });
            ASSERT_TRUE(ScaleCoverImage(&picture, 512, 512));
            for (int y = 0; y < 512; y += 73) {
                for (int x = 0; x < 512; x += 73) {
                    ASSERT_EQ(GetCoverPixel(picture, x, y), 0xFFFFFFU)
                        << depth << " bits from " << width << " by " << height;
                }
            }
        }
    }
}

// ---- The scaling as the rows come in, against the scaling of the whole picture -------------

// The scaling worked out plainly on the whole picture, as the two methods define it: Mitchell
// through a whole intermediate picture, the axis that shrinks more first; area averages from every
// covered source pixel's weight in one exact sum; a picture of the size as it is.
CoverImage ReferenceScale(const CoverImage& source, int width, int height) {
    if (source.width == width && source.height == height) {
        return *CloneCoverImage(source);
    }
    CoverImage target = *AllocateCoverImage(width, height, source.depth);
    if (source.depth == 24) {
        // Area weights of each axis, in units of 1 / (source length * new length).
        auto weight = [](std::int64_t k, std::int64_t i, std::int64_t n, std::int64_t m) {
            return std::max<std::int64_t>(
                0, std::min((i + 1) * n, (k + 1) * m) - std::max(i * n, k * m));
        };
        const auto divisor = static_cast<std::uint64_t>(source.width) * source.height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    std::uint64_t sum = 0;
                    for (int sy = 0; sy < source.height; ++sy) {
                        for (int sx = 0; sx < source.width; ++sx) {
                            sum +=
                                static_cast<std::uint64_t>(weight(sx, x, source.width, width) *
                                                           weight(sy, y, source.height, height)) *
                                source.Row(sy)[3 * sx + c];
                        }
                    }
                    std::uint64_t quotient = sum / divisor;
                    const std::uint64_t twice_rest = 2 * (sum % divisor);
                    quotient +=
                        twice_rest > divisor || (twice_rest == divisor && quotient % 2 == 1);
                    target.Row(y)[3 * x + c] =
                        static_cast<std::uint8_t>(std::min<std::uint64_t>(quotient, 255));
                }
            }
        }
        return target;
    }
    auto round_sample = [](double sum) {
        const double value = sum + 0.5;
        return static_cast<std::uint8_t>(value <= 0 ? 0 : value >= 255 ? 255 : value);
    };
    // One pass along an axis: in_at(i, k) is source position k of line i, out(i, j) new position
    // j of line i.
    auto pass = [&](int lines, int source_length, int new_length, auto in_at, auto out) {
        std::vector<double> weights(
            static_cast<std::size_t>(MitchellTapLimit(source_length, new_length)));
        for (int j = 0; j < new_length; ++j) {
            int count = 0;
            const int first = MitchellTaps(source_length, new_length, j, weights.data(), &count);
            for (int i = 0; i < lines; ++i) {
                for (int c = 0; c < 4; ++c) {
                    double sum = 0;
                    for (int k = 0; k < count; ++k) {
                        sum += weights[k] * in_at(i, first + k)[c];
                    }
                    out(i, j)[c] = round_sample(sum);
                }
            }
        }
    };
    const bool rows_first = static_cast<std::int64_t>(source.height) * width <=
                            static_cast<std::int64_t>(source.width) * height;
    CoverImage middle = *(rows_first ? AllocateCoverImage(width, source.height, 32)
                                     : AllocateCoverImage(source.width, height, 32));
    auto horizontal = [&](const CoverImage& from, CoverImage& to) {
        pass(
            from.height, from.width, to.width, [&](int y, int x) { return from.Row(y) + 4 * x; },
            [&](int y, int x) { return to.Row(y) + 4 * x; });
    };
    auto vertical = [&](const CoverImage& from, CoverImage& to) {
        pass(
            from.width, from.height, to.height, [&](int x, int y) { return from.Row(y) + 4 * x; },
            [&](int x, int y) { return to.Row(y) + 4 * x; });
    };
    if (rows_first) {
        horizontal(source, middle);
        vertical(middle, target);
    } else {
        vertical(source, middle);
        horizontal(middle, target);
    }
    return target;
}

// Sends the rows of a picture through the sink's own row memory, and only the first rows_sent;
// with a partial row, the next row is half written into that memory and never handed over.
class CopiedRows final : public CoverRowSource {
public:
    CopiedRows(const CoverImage& picture, int rows_sent, bool partial_row)
        : picture_(picture), rows_sent_(rows_sent), partial_row_(partial_row) {}
    bool asked() const { return asked_; }
    void SendRows(CoverRowSink* sink) override {
        asked_ = true;
        for (int y = 0; y < rows_sent_; ++y) {
            std::uint8_t* row = sink->RowBuffer();
            std::memcpy(row, picture_.Row(y), picture_.Stride());
            sink->AddRow(row);
        }
        if (partial_row_ && rows_sent_ < picture_.height) {
            std::memcpy(sink->RowBuffer(), picture_.Row(rows_sent_), picture_.Stride() / 2);
        }
    }

private:
    const CoverImage& picture_;
    int rows_sent_;
    bool partial_row_;
    bool asked_ = false;
};

// A picture of varied samples: every sample differs from its neighbours in both directions.
CoverImage NoisePicture(int width, int height, int depth) {
    CoverImage picture = *AllocateCoverImage(width, height, depth);
    std::uint32_t state =
        2463534242U ^ static_cast<std::uint32_t>(width * 131 + height * 7 + depth);
    for (std::size_t i = 0; i < picture.Stride() * static_cast<std::size_t>(height); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        picture.pixels[i] = static_cast<std::uint8_t>(state);
    }
    return picture;
}

std::vector<std::uint8_t> PixelBytes(const CoverImage& picture) {
    return {picture.pixels.get(),
            picture.pixels.get() + picture.Stride() * static_cast<std::size_t>(picture.height)};
}

struct ScaleCase {
    int source_width;
    int source_height;
    int width;
    int height;
};

TEST(ScaleCoverRowsTest, GivesThePlainScalingOfTheWholePicture) {
    // Shrinking and growing, wide and tall (both orders of the Mitchell passes), uneven ratios,
    // one axis kept, and a single row or column.
    const ScaleCase cases[] = {{97, 61, 17, 13}, {61, 97, 13, 17}, {40, 30, 64, 64},
                               {30, 40, 7, 50},  {13, 11, 13, 5},  {50, 1, 9, 4},
                               {1, 50, 4, 9},    {5, 7, 5, 7},     {123, 45, 31, 31}};
    for (const ScaleCase& c : cases) {
        for (int depth : {24, 32}) {
            SCOPED_TRACE(::testing::Message()
                         << depth << " bits, " << c.source_width << " by " << c.source_height
                         << " to " << c.width << " by " << c.height);
            const CoverImage source = NoisePicture(c.source_width, c.source_height, depth);
            const std::vector<std::uint8_t> expected =
                PixelBytes(ReferenceScale(source, c.width, c.height));
            const std::optional<CoverImage> whole = ScaledCoverImage(source, c.width, c.height);
            ASSERT_TRUE(whole.has_value());
            EXPECT_EQ(PixelBytes(*whole), expected);
            // Rows sent on this thread, and from a decoding thread of their own.
            CopiedRows rows(source, source.height, false);
            DecodingThreadRows threaded(&rows, source.Stride());
            for (CoverRowSource* sent :
                 {static_cast<CoverRowSource*>(&rows), static_cast<CoverRowSource*>(&threaded)}) {
                const std::optional<CoverImage> copied =
                    ScaleCoverRows(source.width, source.height, depth, c.width, c.height, sent);
                ASSERT_TRUE(copied.has_value());
                EXPECT_EQ(PixelBytes(*copied), expected);
            }
        }
    }
}

TEST(ScaleCoverRowsTest, TakesTheRowsNotSentAsBlackAndAHalfWrittenRowAsItIs) {
    for (int depth : {24, 32}) {
        for (bool partial_row : {false, true}) {
            for (int rows_sent : {0, 1, 20, 39}) {
                SCOPED_TRACE(::testing::Message() << depth << " bits, " << rows_sent << " rows sent"
                                                  << (partial_row ? " and a half" : ""));
                const CoverImage source = NoisePicture(37, 40, depth);
                // The picture as the sink should see it: black from the first row not sent, but
                // for the half that was written of it.
                CoverImage cut = *CloneCoverImage(source);
                for (int y = rows_sent; y < cut.height; ++y) {
                    std::fill(cut.Row(y), cut.Row(y) + cut.Stride(), std::uint8_t{0});
                }
                if (partial_row) {
                    std::memcpy(cut.Row(rows_sent), source.Row(rows_sent), source.Stride() / 2);
                }
                CopiedRows rows(source, rows_sent, partial_row);
                DecodingThreadRows threaded(&rows, source.Stride());
                for (CoverRowSource* sent : {static_cast<CoverRowSource*>(&rows),
                                             static_cast<CoverRowSource*>(&threaded)}) {
                    const std::optional<CoverImage> scaled =
                        ScaleCoverRows(37, 40, depth, 11, 9, sent);
                    ASSERT_TRUE(scaled.has_value());
                    EXPECT_EQ(PixelBytes(*scaled), PixelBytes(ReferenceScale(cut, 11, 9)));
                }
            }
        }
    }
}

TEST(ScaleCoverRowsTest, AsksNothingOfTheSourceBeyondTheLimits) {
    CoverImage source = NoisePicture(4, 4, 32);
    CopiedRows rows(source, 4, false);
    EXPECT_FALSE(ScaleCoverRows(0, 4, 32, 2, 2, &rows));
    EXPECT_FALSE(ScaleCoverRows(4, 4, 16, 2, 2, &rows));
    EXPECT_FALSE(ScaleCoverRows(static_cast<int>(kMaxCoverSide) + 1, 4, 32, 2, 2, &rows));
    EXPECT_FALSE(ScaleCoverRows(4, 4, 32, 0, 2, &rows));
    EXPECT_FALSE(rows.asked());
    EXPECT_TRUE(ScaleCoverRows(4, 4, 32, 2, 2, &rows));
    EXPECT_TRUE(rows.asked());
}

}  // namespace
}  // namespace qmv
