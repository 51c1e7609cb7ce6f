#include "cover/tiff_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cover/picture_orientation.h"

namespace qmv {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kOrientation = 274;

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint16_t value;
};

// Appends value as size bytes in the structure's byte order.
void Append(Bytes* out, std::uint64_t value, int size, bool little) {
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (little ? i : size - 1 - i);
        out->push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A TIFF structure whose first directory, right behind the header, holds entries, each with a
// count of one and its value in the entry.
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
        Append(&out, 1, big ? 8 : 4, little);
        // The value at its own size, left-justified in the entry's value field.
        const int size = entry.type == kLong ? 4 : 2;
        Append(&out, entry.value, size, little);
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

}  // namespace
}  // namespace qmv
