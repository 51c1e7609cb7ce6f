#include "cover/tiff_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "cover/picture_orientation.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kOrientation = 274;

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t value;
    std::optional<std::uint16_t> second = std::nullopt;  // a second SHORT, after value
};

// Appends value as size bytes in the structure's byte order.
void Append(Bytes* out, std::uint64_t value, int size, bool little) {
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (little ? i : size - 1 - i);
        out->push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A TIFF structure whose first directory, right behind the header, holds entries, each with a
// count of one (two with a second value) and its values in the entry.
Bytes TiffStructure(bool little, bool big, const std::vector<Entry>& entries) {
    Bytes out = {little ? std::uint8_t{'I'} : std::uint8_t{'M'},
                 little ? std::uint8_t{'I'} : std::uint8_t{'M'}};
    Append(&out, big ? 43 : 42, 2, little);
    if (big) {
        Append(&out, 8, 2, little);
        Append(&out, 0, 2, little);
        Append(&out, 16, 8, little);
    } else {
        Append(&out, 8, 4, little);
    }
    Append(&out, entries.size(), big ? 8 : 2, little);
    for (const Entry& entry : entries) {
        Append(&out, entry.tag, 2, little);
        Append(&out, entry.type, 2, little);
        Append(&out, entry.second ? 2 : 1, big ? 8 : 4, little);
        // The values at their own size, left-justified in the entry's value field.
        const int size = (entry.type == kLong ? 4 : 2) * (entry.second ? 2 : 1);
        Append(&out, entry.value, entry.type == kLong ? 4 : 2, little);
        if (entry.second) {
            Append(&out, *entry.second, 2, little);
        }
        Append(&out, 0, (big ? 8 : 4) - size, little);
    }
    return out;
}

std::optional<std::uint16_t> OrientationTag(const Bytes& bytes) {
    return FirstDirectoryShort(PictureBytes(bytes), kOrientation);
}

TEST(FirstDirectoryShortTest, ReadsTheTagInEitherOrderAndEitherLayout) {
    const std::vector<Entry> entries = {
        {256, kShort, 12}, {257, kLong, 40}, {kOrientation, kShort, 6}};
    for (bool little : {true, false}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "little " << little << ", big " << big);
            EXPECT_EQ(OrientationTag(TiffStructure(little, big, entries)), 6);
            const Bytes tiff = TiffStructure(little, big, entries);
            EXPECT_EQ(FirstDirectoryShort(PictureBytes(tiff), 256), 12);
            // A LONG is a number, never a SHORT.
            EXPECT_EQ(FirstDirectoryNumber(PictureBytes(tiff), 256), 12U);
            EXPECT_EQ(FirstDirectoryNumber(PictureBytes(tiff), 257), 40U);
            EXPECT_FALSE(FirstDirectoryShort(PictureBytes(tiff), 257).has_value());
        }
    }
}

TEST(FirstDirectoryShortTest, FindsNothingWhereTheStructureDoesNotHoldIt) {
    Bytes far_directory = TiffStructure(true, false, {{kOrientation, kShort, 3}});
    far_directory[4] = 200;  // the directory's offset beyond the end
    Bytes cut = TiffStructure(true, false, {{256, kShort, 1}, {kOrientation, kShort, 3}});
    cut.resize(cut.size() - 1);
    Bytes wrong_version = TiffStructure(false, false, {{kOrientation, kShort, 3}});
    wrong_version[3] = 41;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"no such tag", TiffStructure(true, false, {{256, kShort, 3}})},
        {"another type", TiffStructure(true, false, {{kOrientation, kLong, 3}})},
        {"directory beyond the end", far_directory},
        {"entry cut short", cut},
        {"another version", wrong_version},
        {"mixed order marks", Bytes{'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}},
        {"header only", Bytes{'I', 'I', 42, 0, 8, 0}},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(OrientationTag(bytes).has_value()) << name;
    }
}

TEST(OrientationTagTest, GivesValuesOneToEightAndOneForAnythingElse) {
    struct Case {
        std::uint16_t stored;
        int orientation;
    };
    const std::uint8_t exif_start[] = {'E', 'x', 'i', 'f', 0, 0};
    for (Case c : {Case{1, 1}, Case{5, 5}, Case{8, 8}, Case{0, 1}, Case{9, 1}}) {
        SCOPED_TRACE(c.stored);
        const Bytes tiff = TiffStructure(false, false, {{kOrientation, kShort, c.stored}});
        EXPECT_EQ(TiffOrientation(PictureBytes(tiff)), c.orientation);
        Bytes exif(std::begin(exif_start), std::end(exif_start));
        exif.insert(exif.end(), tiff.begin(), tiff.end());
        EXPECT_EQ(ExifOrientation(exif), c.orientation);
        // Without the EXIF start the same bytes are no EXIF data.
        EXPECT_EQ(ExifOrientation(tiff), 1);
    }
}

// The strip or tile buffer of a picture from the tags that lay it out: rows of a strip (or a
// tile) times the bytes of a row of packed samples, blocks for subsampled YCbCr, four buffers
// for separate planes, pieces of about 8 KiB for one uncompressed strip; a number too large for
// 64 bits stays at the largest.
TEST(FirstDirectoryReadBufferTest, CountsAStripOrTileFromTheLayoutTags) {
    constexpr std::uint16_t kWidth = 256;
    constexpr std::uint16_t kHeight = 257;
    constexpr std::uint16_t kBits = 258;
    constexpr std::uint16_t kCompression = 259;
    constexpr std::uint16_t kPhotometric = 262;
    constexpr std::uint16_t kSamples = 277;
    constexpr std::uint16_t kRowsPerStrip = 278;
    constexpr std::uint16_t kPlanar = 284;
    constexpr std::uint16_t kTileWidth = 322;
    constexpr std::uint16_t kTileLength = 323;
    constexpr std::uint16_t kSubsampling = 530;
    // 100 by 50 RGB at 8 bits: rows of 300 bytes.
    const std::vector<Entry> rgb = {{kWidth, kShort, 100, {}},
                                    {kHeight, kLong, 50, {}},
                                    {kBits, kShort, 8, {}},
                                    {kSamples, kShort, 3, {}}};
    const auto with = [&rgb](std::vector<Entry> more) {
        more.insert(more.begin(), rgb.begin(), rgb.end());
        return more;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::optional<std::uint64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"strips of 10 rows", with({{kRowsPerStrip, kShort, 10, {}}}), 10 * 300},
        {"one compressed strip when none are given", with({{kCompression, kShort, 8, {}}}),
         50 * 300},
        // Read in pieces of whole rows of about 8 KiB: 27 rows.
        {"one uncompressed strip", rgb, 27 * 300},
        {"rows per strip beyond the height", with({{kRowsPerStrip, kLong, 1000, {}}}), 27 * 300},
        // Rows of 9,000 bytes, a piece each, more than a million of them, which 100 bytes of
        // file cannot hold: not read in pieces of rows.
        {"a million rows in one uncompressed strip",
         {{kWidth, kShort, 3000, {}},
          {kHeight, kLong, 1100000, {}},
          {kBits, kShort, 8, {}},
          {kSamples, kShort, 3, {}}},
         std::uint64_t{1100000} * 9000},
        {"separate planes", with({{kRowsPerStrip, kShort, 10, {}}, {kPlanar, kShort, 2, {}}}),
         4 * 10 * 100},
        {"tiles of 32 by 16",
         {{kWidth, kShort, 100, {}},
          {kHeight, kShort, 50, {}},
          {kBits, kShort, 16, {}},
          {kSamples, kShort, 4, {}},
          {kTileWidth, kShort, 32, {}},
          {kTileLength, kLong, 16, {}}},
         16 * 32 * 4 * 2},
        {"one bit", {{kWidth, kShort, 100, {}}, {kHeight, kShort, 50, {}}}, 50 * 13},
        {"YCbCr, 2 by 2 when none are given",
         with({{kRowsPerStrip, kShort, 10, {}}, {kPhotometric, kShort, 6, {}}}), 5 * 50 * 6},
        {"YCbCr, 2 by 1",
         with({{kRowsPerStrip, kShort, 10, {}},
               {kPhotometric, kShort, 6, {}},
               {kSubsampling, kShort, 2, std::uint16_t{1}}}),
         10 * 50 * 4},
        {"beyond 64 bits",
         {{kWidth, kLong, 0xFFFFFFFF, {}},
          {kHeight, kLong, 0xFFFFFFFF, {}},
          {kBits, kShort, 0xFFFF, {}},
          {kSamples, kShort, 0xFFFF, {}}},
         0xFFFFFFFFFFFFFFFF},
        {"no width", {{kHeight, kShort, 50, {}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", big " << big);
            const Bytes tiff = TiffStructure(!big, big, c.entries);
            EXPECT_EQ(FirstDirectoryReadBuffer(PictureBytes(tiff)), c.bytes);
        }
    }
}

// Files whose sample sizes are stored away from their entries, as most are.
TEST(FirstDirectoryReadBufferTest, CountsTheFixturesStripsAndTiles) {
    const std::vector<std::pair<const char*, std::uint64_t>> fixtures = {
        {"tiff_strips_le.tif", 40 * 64 * 3},
        {"tiff_strips_be.tif", 40 * 64 * 3},
        {"tiff_tiles_le.tif", 32 * 48 * 3},
        {"tiff_tiles_be.tif", 32 * 48 * 3},
        {"hostile_one_huge_strip.tif", std::uint64_t{16384} * 16384 * 4},
    };
    for (const auto& [name, bytes] : fixtures) {
        EXPECT_EQ(FirstDirectoryReadBuffer(PictureBytes(test::ReadFixture(name))), bytes) << name;
    }
}

}  // namespace
}  // namespace qmv
