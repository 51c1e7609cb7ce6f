#include "media/media_tags.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
    bool picture;  // a PNG is attached
};

void PrintTo(const TagsCase& c, std::ostream* out) {
    *out << c.file;
}

class MediaTagsTest : public testing::TestWithParam<TagsCase> {};

TEST_P(MediaTagsTest, ReadsTextsAndPicture) {
    const TagsCase& c = GetParam();
    const MediaProbe probe = ProbeMedia(FixturePath(c.file), false, true);
    EXPECT_EQ(probe.seconds, 0.0) << "measured without being asked";
    EXPECT_EQ(probe.tags.title, c.title);
    EXPECT_EQ(probe.tags.album, c.tagged ? "Field Recordings" : "");
    EXPECT_EQ(probe.tags.artist, c.tagged ? "Ana Ruiz" : "");
    EXPECT_EQ(probe.tags.comment, c.tagged ? "recorded at dawn" : "");
    if (c.picture) {
        // The picture's file, signature first, whole: the PNG ends in its IEND chunk.
        ASSERT_GT(probe.tags.picture.size(), 16u);
        EXPECT_EQ(std::string(probe.tags.picture.begin(), probe.tags.picture.begin() + 8),
                  "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(std::string(probe.tags.picture.end() - 8, probe.tags.picture.end() - 4), "IEND");
    } else {
        EXPECT_TRUE(probe.tags.picture.empty());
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

// One open file serves both: the tags and the length come from the same look.
TEST(MediaProbeTest, MeasuresAndReadsTagsTogether) {
    const MediaProbe probe = ProbeMedia(FixturePath("tags.mka"), true, true);
    EXPECT_NEAR(probe.seconds, 1.0, 0.03);
    EXPECT_EQ(probe.tags.title, "Tide Pool MKA");
    EXPECT_FALSE(probe.tags.picture.empty());

    const MediaProbe length_only = ProbeMedia(FixturePath("tags.mka"), true, false);
    EXPECT_EQ(length_only.seconds, probe.seconds);
    EXPECT_TRUE(length_only.tags.title.empty());
    EXPECT_TRUE(length_only.tags.picture.empty());
}

}  // namespace
}  // namespace qmv
