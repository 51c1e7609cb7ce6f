/*
 * Checks the raw bytes that InitDRMHeader and the SetHeader functions store, and the conversion of
 * dates to 32-bit values and back. The header tests fill a freshly allocated header and read it
 * back at fixed offsets, as little-endian integers or through StoredUnits. FakeClock and a new
 * RotationRandom go into InitDRMHeader, so the file identifier, made from tick, draws and date, is
 * the same on each run.
 */
#include "container/drm_header.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "common/byte_order.h"
#include "container/header_seal.h"
#include "container/rotation_random.h"

namespace qmv {
namespace {

// Hands out the queued times one per call and then repeats the last, so one time gives a constant
// clock and two make the second reading differ from the first. The queue must not be empty, since
// front() would then be undefined.
class FakeClock final : public platform::Clock {
public:
    FakeClock(std::uint32_t tick, std::deque<platform::CalendarTime> times)
        : tick_(tick), times_(std::move(times)) {}
    std::uint32_t TickCount() override { return tick_; }
    platform::CalendarTime LocalTime() override {
        platform::CalendarTime now = times_.front();
        if (times_.size() > 1) {
            times_.pop_front();
        }
        return now;
    }

private:
    std::uint32_t tick_;
    std::deque<platform::CalendarTime> times_;
};

constexpr platform::CalendarTime kExampleTime{2010, 4, 24, 13, 35, 28};  // 0x4BD2F3A0

// Joins byte pairs, low byte first: 0xAC 0x20 becomes 0x20AC. Zero units are kept, so a caller can
// check the padding as well.
std::u16string StoredUnits(const DRMHeader& header, std::size_t offset, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        text.push_back(static_cast<char16_t>(header.bytes[offset + 2 * i] |
                                             header.bytes[offset + 2 * i + 1] << 8));
    }
    return text;
}

// One second before 1970 counts as -1. 2038-01-19 03:14:08 is second 2^31, one more than int32
// holds, so it becomes INT32_MIN and cannot be converted back to its year.
TEST(DateValueTest, CountsLocalTimeAsIfItWereUtc) {
    struct {
        platform::CalendarTime time;
        std::int32_t expected;
    } const cases[] = {
        {kExampleTime, 1272116128},           {{1970, 1, 1, 1, 2, 3}, 3723},
        {{1969, 12, 31, 23, 59, 59}, -1},     {{2000, 2, 29, 0, 0, 0}, 951782400},
        {{2038, 1, 19, 3, 14, 8}, INT32_MIN},  // past the 32-bit range the value wraps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateValue(c.time), c.expected) << c.time.year;
        if (c.time.year < 2038) {  // read back within the 32-bit range
            const platform::CalendarTime back = CalendarTimeFromDateValue(c.expected);
            EXPECT_EQ(std::make_tuple(back.year, back.month, back.day, back.hour, back.minute,
                                      back.second),
                      std::make_tuple(c.time.year, c.time.month, c.time.day, c.time.hour,
                                      c.time.minute, c.time.second));
        }
    }
}

// The date is sign-extended to 64 bits and XORed over the draws. For tick 0x123456 the low half of
// the draws is 0xD28BDBD7, which 0x4BD2F3A0 turns into 0x99592877, while the high half 0xD577808C
// stays. A date of -1 flips all 64 bits. In the last case the second reading is 0x4BD2F3A1, so the
// identifier ends in 6 instead of 7, but the creation date keeps the first reading.
TEST(InitDRMHeaderTest, FileIdMixesTheDrawsWithTheSecondDateReading) {
    struct {
        std::uint32_t tick;
        std::deque<platform::CalendarTime> times;
        std::int32_t creation_date;
        std::uint64_t file_id;
    } const cases[] = {
        {0x123456, {kExampleTime}, 0x4BD2F3A0, 0xD577808C99592877},
        {0xAB123456, {kExampleTime}, 0x4BD2F3A0, 0xD577808C99592877},  // low 24 bits only
        {0x123456, {{1969, 12, 31, 23, 59, 59}}, -1, 0x2A887F732D742428},
        {0x123456, {kExampleTime, {2010, 4, 24, 13, 35, 29}}, 0x4BD2F3A0, 0xD577808C99592876},
    };
    for (const auto& c : cases) {
        FakeClock clock(c.tick, c.times);
        RotationRandom random;
        auto header = AllocateDRMHeader();
        ASSERT_TRUE(header);
        InitDRMHeader(header.get(), "clip.avi", clock, random);
        EXPECT_EQ(static_cast<std::int32_t>(LoadLE32(&header->bytes[kCreationDateOffset])),
                  c.creation_date);
        EXPECT_EQ(LoadLE64(&header->bytes[kFileIdOffset]), c.file_id);
    }
}

TEST(InitDRMHeaderTest, PlainHeaderHasNonZeroBytesOnlyInItsFixedFields) {
    FakeClock clock(0x123456, {kExampleTime});
    RotationRandom random;
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    InitDRMHeader(header.get(), "D:\\a\\b\\Holiday Film.avi", clock, random);
    SetHeaderTitle(header.get(), "");
    SetHeaderAlbum(header.get(), "");
    SetHeaderInterpreter(header.get(), "");
    SetHeaderComment(header.get(), "");
    SetHeaderMediaLength(header.get(), 0);
    SetHeaderReservedWords(header.get());
    // The seal depends on the fields, so it must come after the last setter; a later change would
    // leave it mismatched.
    HeaderSeal(header.get(), "pw");

    EXPECT_EQ(std::string(header->bytes.begin(), header->bytes.begin() + 4), "XMED");
    EXPECT_EQ(LoadLE32(&header->bytes[kHeaderSizeOffset]), 282976u);
    EXPECT_EQ(LoadLE32(&header->bytes[kVersionOffset]), 100u);
    EXPECT_EQ(LoadLE32(&header->bytes[kReservedAOffset]), 1u);
    EXPECT_EQ(StoredUnits(*header, kFileNameOffset, 17), std::u16string(u"Holiday Film.avi\0", 17));

    struct Range {
        std::size_t begin, end;
    };
    // The 16 units of the name follow the first 20 bytes, so the first range ends at 20 + 32 = 52.
    // The name's zero unit lies outside it and must be zero like the rest.
    const Range allowed[] = {{0, 20 + 2 * 16}, {12808, 12816}, {kSealOffset, kHeaderSize}};
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        bool inside = false;
        for (const Range& r : allowed) {
            inside = inside || (i >= r.begin && i < r.end);
        }
        if (!inside) {
            ASSERT_EQ(header->bytes[i], 0) << "offset " << i;
        }
    }
}

TEST(TextFieldTest, StoresAtMostTheLimitAndAZeroUnit) {
    using Setter = std::function<void(DRMHeader*, std::string_view)>;
    // Gives InitDRMHeader the shape of a setter, so that the file name can share the table.
    const Setter file_name = [](DRMHeader* h, std::string_view path) {
        FakeClock clock(0, {kExampleTime});
        RotationRandom random;
        InitDRMHeader(h, path, clock, random);
    };
    // The title limit counts input bytes, not stored units: 30 letters and a two-byte character
    // make 32 bytes, past 31, so the character is dropped although it would fit as unit 31. Input
    // that is not valid UTF-8 is read as Windows-1252, where 0x80 is the euro sign. A file name
    // may fill its 260 units without a zero unit, so readers must stop at the field's end.
    struct {
        const char* what;
        Setter set;
        std::size_t offset;
        std::size_t field_units;
        std::string text;
        std::u16string expected;  // the units from the field's start, zero unit included
    } const cases[] = {
        {"title cut at 31", SetHeaderTitle, kTitleOffset, 32, std::string(40, 'T'),
         std::u16string(31, u'T') + u'\0'},
        {"album", SetHeaderAlbum, kAlbumOffset, 32, "Album", std::u16string(u"Album\0", 6)},
        {"interpreter", SetHeaderInterpreter, kInterpreterOffset, 32, "Who",
         std::u16string(u"Who\0", 4)},
        {"comment cut at 5999", SetHeaderComment, kCommentOffset, 6000, std::string(7000, 'c'),
         std::u16string(5999, u'c') + u'\0'},
        {"utf-8", SetHeaderTitle, kTitleOffset, 32, "caf\xC3\xA9",
         std::u16string(u"caf\u00E9\0", 5)},
        {"astral plane", SetHeaderTitle, kTitleOffset, 32, "\xF0\x9F\x98\x80",
         std::u16string(u"\U0001F600\0", 3)},
        {"windows-1252", SetHeaderTitle, kTitleOffset, 32, "caf\xE9 \x80",
         std::u16string(u"caf\u00E9 \u20AC\0", 7)},
        {"utf-8 character cut by the limit is dropped whole", SetHeaderTitle, kTitleOffset, 32,
         std::string(30, 'a') + "\xC3\xA9", std::u16string(30, u'a') + u'\0'},
        {"file part of a path", file_name, kFileNameOffset, 260, "\"C:\\media/test.avi\"",
         std::u16string(u"test.avi\0", 9)},
        {"file name fills its field", file_name, kFileNameOffset, 260, std::string(300, 'f'),
         std::u16string(260, u'f')},
        {"path ending in a separator", file_name, kFileNameOffset, 260, "dir/",
         std::u16string(1, u'\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto header = AllocateDRMHeader();
        ASSERT_TRUE(header);
        c.set(header.get(), c.text);
        const std::u16string field = StoredUnits(*header, c.offset, c.field_units);
        EXPECT_EQ(field.substr(0, c.expected.size()), c.expected);
        // When the name fills the field, the search starts at its end and gives npos, so the check
        // still holds.
        EXPECT_EQ(field.find_first_not_of(u'\0', c.expected.size()), std::u16string::npos);
        // The bytes right behind the field are untouched.
        EXPECT_EQ(header->bytes[c.offset + 2 * c.field_units], 0);
    }
}

TEST(TextFieldTest, MediaLengthIsStoredAsSigned64Bits) {
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    SetHeaderMediaLength(header.get(), 5400);
    EXPECT_EQ(LoadLE64(&header->bytes[kMediaLengthOffset]), 5400u);
    // -5 has all its upper bytes set to 0xFF, so storing only 32 bits over the earlier 5400 would
    // fail here.
    SetHeaderMediaLength(header.get(), -5);
    EXPECT_EQ(static_cast<std::int64_t>(LoadLE64(&header->bytes[kMediaLengthOffset])), -5);
}

TEST(TextFieldTest, NoHeaderIsNoErrorAndDrawsNothing) {
    // Without a header the identifier is not made: the generator keeps its state for the next
    // user, which a draw would have changed.
    RotationRandom random;
    random.SeedRandom(4711);
    // Copied after seeding, so both generators start from the same state.
    RotationRandom untouched = random;
    FakeClock clock(99, {platform::CalendarTime{}});
    InitDRMHeader(nullptr, "clip.avi", clock, random);
    SetHeaderTitle(nullptr, "t");
    SetHeaderComment(nullptr, "c");
    SetHeaderMediaLength(nullptr, 1);
    SetHeaderReservedWords(nullptr);
    EXPECT_EQ(random.TableA(), untouched.TableA());
    EXPECT_EQ(random.HeadIndex(), untouched.HeadIndex());
    EXPECT_EQ(random.NextRandom(0xFFFFFFFF), untouched.NextRandom(0xFFFFFFFF));
}

}  // namespace
}  // namespace qmv
