/*
 * Writes a header with the setters, seals it, and checks that ParseHeaderFields returns the same
 * values and CheckDRMHeader accepts only the matching password of the two tried. A second test
 * sets the cover's flag and tag by hand on a zeroed header, to show which combination counts as a
 * cover.
 */
#include "container/header_fields.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "container/header_seal.h"
#include "container/rotation_random.h"
#include "platform/clock.h"

namespace qmv {
namespace {

// Gives the same time on each call, so the creation date and the date mixed into the identifier
// agree.
class FixedClock final : public platform::Clock {
public:
    std::uint32_t TickCount() override { return 0x123456; }
    platform::CalendarTime LocalTime() override { return {2010, 4, 24, 13, 35, 28}; }
};

TEST(HeaderFieldsTest, ReadsBackEveryFieldTheWritersStored) {
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    FixedClock clock;
    RotationRandom random;
    InitDRMHeader(header.get(), "C:\\media\\test.avi", clock, random);
    SetHeaderTitle(header.get(), "Title");
    SetHeaderAlbum(header.get(), "Album");
    SetHeaderInterpreter(header.get(), "Interpreter");
    SetHeaderComment(header.get(), "Comment");
    SetHeaderMediaLength(header.get(), -5);
    SetHeaderReservedWords(header.get());
    HeaderSeal(header.get(), "pw");

    const HeaderFields fields = ParseHeaderFields(*header);
    EXPECT_EQ(fields.magic, kHeaderMagic);
    EXPECT_EQ(fields.header_size, 282976);
    EXPECT_EQ(fields.version, 100);
    EXPECT_EQ(fields.file_id, 0xD577808C99592877u);  // the draws of tick 0x123456, date 0x4BD2F3A0
    EXPECT_EQ(fields.file_name, "test.avi");
    EXPECT_EQ(fields.title, "Title");
    EXPECT_EQ(fields.album, "Album");
    EXPECT_EQ(fields.interpreter, "Interpreter");
    EXPECT_EQ(fields.comment, "Comment");
    EXPECT_EQ(fields.media_length, -5);
    EXPECT_EQ(fields.creation_date, 0x4BD2F3A0);
    EXPECT_EQ(fields.reserved_a, 1);
    EXPECT_EQ(fields.reserved_b, 0);
    EXPECT_FALSE(fields.cover);
    // Recomputed with the seal field already filled, so the stored seal must not influence its own
    // value.
    EXPECT_EQ(fields.seal, HeaderSealValue(*header, "pw"));
    EXPECT_EQ(CheckDRMHeader(*header, "pw"), DRM_OK);
    EXPECT_EQ(CheckDRMHeader(*header, "other"), DRM_ERROR_INVALIDPASSWORD);
}

// The flag must be exactly 1: with the right tag in place, 2 still means no cover. Parsing does
// not require the magic, whereas CheckDRMHeader reports its absence as an invalid header, not as a
// wrong password.
TEST(HeaderFieldsTest, TheCoverCountsOnlyWithItsFlagAndItsTag) {
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    EXPECT_FALSE(HasHeaderMagic(*header));
    EXPECT_EQ(CheckDRMHeader(*header, ""), DRM_ERROR_INVALDHEADER);
    StoreLE32(&header->bytes[kCoverPresentOffset], 1);
    EXPECT_FALSE(ParseHeaderFields(*header).cover);
    StoreLE32(&header->bytes[kCoverTagOffset], kCoverTag);
    EXPECT_TRUE(ParseHeaderFields(*header).cover);
    StoreLE32(&header->bytes[kCoverPresentOffset], 2);
    EXPECT_FALSE(ParseHeaderFields(*header).cover);
}

}  // namespace
}  // namespace qmv
