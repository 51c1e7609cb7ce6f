#include "media/media_tags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "media/media_probe.h"

namespace qmv {
namespace {

std::string FixturePath(const std::string& name) {
    return std::string(QMV_MEDIA_FIXTURES) + "/" + name;
}

struct TagsCase {
    const char* name;
    const char* file;
    const char* title;
    bool tagged;   // album, artist and comment as make_fixtures.sh writes them, or all empty
    bool picture;  // one PNG is attached
};

void PrintTo(const TagsCase& c, std::ostream* out) {
    *out << c.file;
}

class MediaTagsTest : public testing::TestWithParam<TagsCase> {};

TEST_P(MediaTagsTest, ReadsTextsAndPicture) {
    const TagsCase& c = GetParam();
    const MediaProbe probe = ProbeMedia(FixturePath(c.file), {.tags = true});
    EXPECT_EQ(probe.seconds, 0.0) << "measured without being asked";
    EXPECT_EQ(probe.tags.title, c.title);
    EXPECT_EQ(probe.tags.album, c.tagged ? "Field Recordings" : "");
    EXPECT_EQ(probe.tags.artist, c.tagged ? "Ana Ruiz" : "");
    EXPECT_EQ(probe.tags.comment, c.tagged ? "recorded at dawn" : "");
    ASSERT_EQ(probe.tags.pictures.size(), c.picture ? 1u : 0u);
    if (c.picture) {
        // The picture's file, signature first, whole: the PNG ends in its IEND chunk.
        const std::vector<std::uint8_t>& picture = probe.tags.pictures.front();
        ASSERT_GT(picture.size(), 16u);
        EXPECT_EQ(std::string(picture.begin(), picture.begin() + 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(std::string(picture.end() - 8, picture.end() - 4), "IEND");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MediaTagsTest,
    testing::Values(TagsCase{"Id3AndAttachedPicture", "tags.mp3", "Tide Pool ♪ MP3", true, true},
                    TagsCase{"VorbisCommentsAndPictureBlock", "tags.flac",
                             "Tide Pool FLAC at low tide ok 🌊", true, true},
                    TagsCase{"ItunesAtomsAndCovr", "tags.m4a", "Tide Pool M4A", true, true},
                    // Ogg keeps its comments with the audio stream, not the container.
                    TagsCase{"StreamTagsOnly", "tags.ogg", "Tide Pool Ogg", true, false},
                    TagsCase{"MatroskaTagsAndImageAttachment", "tags.mka", "Tide Pool MKA", true,
                             true},
                    TagsCase{"NoTags", "tone.wav", "", false, false},
                    TagsCase{"NotMedia", "clip.avi", "", false, false}),
    [](const testing::TestParamInfo<TagsCase>& param) { return param.param.name; });

// What a picture's bytes are: "PNG W x H" from a PNG's header, else "other".
std::string Describe(const std::vector<std::uint8_t>& picture) {
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            value = (value << 8) | picture[i];
        }
        return std::to_string(value);
    };
    if (picture.size() < 24 ||
        std::string(picture.begin(), picture.begin() + 8) != "\x89PNG\r\n\x1a\n") {
        return "other";
    }
    return "PNG " + word(16) + " x " + word(20);
}

// Every picture of a file, front covers first where the media tells the kinds (ID3 does, Matroska
// does not), each group in the file's order; a picture that no reader knows is kept in its place.
TEST(MediaTagsTest, ListsEveryPictureFrontCoversFirst) {
    const struct {
        const char* file;
        std::vector<std::string> pictures;
    } cases[] = {
        {"damaged_first_picture.mp3", {"other", "PNG 24 x 16"}},
        {"back_cover_first.mp3", {"PNG 24 x 16", "PNG 8 x 8"}},
        {"damaged_first_attachment.mka", {"other", "PNG 24 x 16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const MediaTags tags = ProbeMedia(FixturePath(c.file), {.tags = true}).tags;
        std::vector<std::string> pictures;
        for (const std::vector<std::uint8_t>& picture : tags.pictures) {
            pictures.push_back(Describe(picture));
        }
        EXPECT_EQ(pictures, c.pictures);
    }
}

// One open file serves both: the tags and the length come from the same look.
TEST(MediaProbeTest, MeasuresAndReadsTagsTogether) {
    const MediaProbe probe = ProbeMedia(FixturePath("tags.mka"), {.length = true, .tags = true});
    EXPECT_NEAR(probe.seconds, 1.0, 0.03);
    EXPECT_EQ(probe.tags.title, "Tide Pool MKA");
    EXPECT_EQ(probe.tags.pictures.size(), 1u);

    const MediaProbe length_only = ProbeMedia(FixturePath("tags.mka"), {.length = true});
    EXPECT_EQ(length_only.seconds, probe.seconds);
    EXPECT_TRUE(length_only.tags.title.empty());
    EXPECT_TRUE(length_only.tags.pictures.empty());
}

}  // namespace
}  // namespace qmv
