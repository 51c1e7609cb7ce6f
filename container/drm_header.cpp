/*
 * Fills the header record by storing little-endian values at fixed offsets in its byte array, and
 * converts between calendar times and 32-bit date values. InitDRMHeader writes the identifying
 * fields, drawing on the clock and the random source; the setters add the rest one by one and do
 * not depend on each other's order. The file name and the descriptive texts share WriteTextField,
 * and the date conversions rest on a pair of day-count helpers.
 */
#include "container/drm_header.h"

#include "common/byte_order.h"
#include "container/rotation_random.h"
#include "platform/path_parts.h"
#include "platform/text_conversion.h"

namespace qmv {
namespace {

// Writes at most byte_limit bytes of text as UTF-16LE units from offset, followed by one zero
// unit when it fits inside the field of field_units units. The rest of the field stays as it was
// (zero in a fresh header).
void WriteTextField(DRMHeader* header, std::size_t offset, std::size_t field_units,
                    std::size_t byte_limit, std::string_view text) {
    if (header == nullptr) {
        return;
    }
    std::u16string units = platform::AnsiToUtf16(text, byte_limit);
    std::uint8_t* field = &header->bytes[offset];
    for (std::size_t i = 0; i < units.size(); ++i) {
        StoreLE16(field + 2 * i, units[i]);
    }
    // A text that fills the whole field gets no zero unit, since that would land in the field
    // behind it.
    if (units.size() < field_units) {
        StoreLE16(field + 2 * units.size(), 0);
    }
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day last: 1970-01-01 belongs to year 1969,
    // as day 306 of it.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 is the count for 1970-01-01: 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The date of the proleptic Gregorian calendar that lies days after 1970-01-01.
void CivilFromDays(std::int64_t days, platform::CalendarTime* time) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on the era's
    // final day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Undoes the month formula of DaysFromCivil: day 306 gives index 10, which is January, and day
    // 306 - 306 + 1 = 1.
    const unsigned month_index = (5 * day_of_year + 2) / 153;
    time->day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    time->month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    time->year =
        static_cast<int>(static_cast<std::int64_t>(year_of_era) + era * 400 + (time->month <= 2));
}

}  // namespace

platform::CalendarTime CalendarTimeFromDateValue(std::int32_t date_value) {
    platform::CalendarTime time;
    std::int64_t days = date_value / 86400;
    std::int64_t seconds = date_value % 86400;
    // The remainder takes the sign of the value, so times before 1970 borrow a day: -1 becomes day
    // -1 with 86399 seconds, 1969-12-31 23:59:59.
    if (seconds < 0) {
        seconds += 86400;
        days -= 1;
    }
    CivilFromDays(days, &time);
    time.hour = static_cast<int>(seconds / 3600);
    time.minute = static_cast<int>(seconds / 60 % 60);
    time.second = static_cast<int>(seconds % 60);
    return time;
}

std::int32_t DateValue(const platform::CalendarTime& time) {
    std::int64_t days = DaysFromCivil(time.year, static_cast<unsigned>(time.month),
                                      static_cast<unsigned>(time.day));
    std::int64_t seconds = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
    // Keeps the low 32 bits: 2147483648 seconds, one past the largest value, comes out as
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
}

void InitDRMHeader(DRMHeader* header, std::string_view source_path, platform::Clock& clock,
                   RotationRandom& random) {
    // Returns before the clock is read or random is reseeded, so a call without a header leaves
    // both alone.
    if (header == nullptr) {
        return;
    }
    std::uint8_t* bytes = header->bytes.data();
    StoreLE32(bytes + kMagicOffset, kHeaderMagic);
    StoreLE32(bytes + kHeaderSizeOffset, static_cast<std::uint32_t>(kHeaderSize));
    StoreLE32(bytes + kCreationDateOffset,
              static_cast<std::uint32_t>(DateValue(clock.LocalTime())));

    // Restarts the caller's random sequence from the low 24 bits of the tick count; later draws
    // from the same object continue from here.
    random.SeedRandom(clock.TickCount() & 0xFFFFFF);
    std::uint64_t id = 0;
    for (int lane = 0; lane < 4; ++lane) {
        // Earlier draws move up by 16 bits each time, so the first one ends in the top 16 bits of
        // the identifier.
        id = (id << 16) | random.NextRandom(65535);
    }
    // The second clock reading may differ from CreationDate when a second passes in between.
    auto date = static_cast<std::int64_t>(DateValue(clock.LocalTime()));
    // The date was widened with its sign, so a negative one also flips the upper 32 bits of the
    // identifier.
    StoreLE64(bytes + kFileIdOffset, id ^ static_cast<std::uint64_t>(date));

    StoreLE32(bytes + kVersionOffset, kHeaderVersion);
    // The byte limit here is the full 260 units, so a name that long is stored without a zero
    // unit; the setters below pass one less than their field holds.
    WriteTextField(header, kFileNameOffset, kFileNameUnits, kFileNameUnits,
                   platform::FilePart(source_path));
}

void SetHeaderTitle(DRMHeader* header, std::string_view text) {
    WriteTextField(header, kTitleOffset, kShortTextUnits, kShortTextUnits - 1, text);
}

void SetHeaderAlbum(DRMHeader* header, std::string_view text) {
    WriteTextField(header, kAlbumOffset, kShortTextUnits, kShortTextUnits - 1, text);
}

void SetHeaderInterpreter(DRMHeader* header, std::string_view text) {
    WriteTextField(header, kInterpreterOffset, kShortTextUnits, kShortTextUnits - 1, text);
}

void SetHeaderComment(DRMHeader* header, std::string_view text) {
    WriteTextField(header, kCommentOffset, kCommentUnits, kCommentUnits - 1, text);
}

void SetHeaderMediaLength(DRMHeader* header, std::int64_t seconds) {
    if (header != nullptr) {
        StoreLE64(&header->bytes[kMediaLengthOffset], static_cast<std::uint64_t>(seconds));
    }
}

void SetHeaderReservedWords(DRMHeader* header) {
    if (header != nullptr) {
        StoreLE32(&header->bytes[kReservedAOffset], 1);
        StoreLE32(&header->bytes[kReservedBOffset], 0);
    }
}

}  // namespace qmv
