// The container's header record: 282,976 bytes at the start of every protected container, read
// by the companion player. Fields are little-endian at fixed offsets; texts are UTF-16LE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/zeroed_memory.h"
#include "platform/clock.h"

namespace qmv {

class RotationRandom;

inline constexpr std::size_t kHeaderSize = 282976;
inline constexpr std::uint32_t kHeaderMagic = 0x44454D58;  // "XMED" on disk
inline constexpr std::int32_t kHeaderVersion = 100;
inline constexpr std::uint32_t kCoverTag = 0x59434252;  // "RBCY" on disk

// Byte offsets of the fields.
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kHeaderSizeOffset = 4;
inline constexpr std::size_t kVersionOffset = 8;
inline constexpr std::size_t kFileIdOffset = 12;
inline constexpr std::size_t kFileNameOffset = 20;
inline constexpr std::size_t kTitleOffset = 540;
inline constexpr std::size_t kAlbumOffset = 604;
inline constexpr std::size_t kInterpreterOffset = 668;
inline constexpr std::size_t kCommentOffset = 732;
inline constexpr std::size_t kMediaLengthOffset = 12800;
inline constexpr std::size_t kCreationDateOffset = 12808;
inline constexpr std::size_t kReservedAOffset = 12812;
inline constexpr std::size_t kReservedBOffset = 12816;
inline constexpr std::size_t kCoverPresentOffset = 20820;
inline constexpr std::size_t kCoverTagOffset = 20824;
inline constexpr std::size_t kCoverPixelsOffset = 20828;
inline constexpr std::size_t kSealOffset = 282972;

// Field sizes in UTF-16 units, and the byte limits of the texts written into them.
inline constexpr std::size_t kFileNameUnits = 260;
inline constexpr std::size_t kShortTextUnits = 32;  // Title, Album, Interpreter
inline constexpr std::size_t kCommentUnits = 6000;
inline constexpr std::size_t kCoverWords = 65536;

struct DRMHeader {
    std::array<std::uint8_t, kHeaderSize> bytes;
};

// A zero-filled header record, or null when memory runs out.
inline ZeroedPtr<DRMHeader> AllocateDRMHeader() {
    return AllocateZeroed<DRMHeader>();
}

// Fills Magic, HeaderSize, CreationDate, FileId, Version and FileName of a zero header for the
// source file at source_path. Reads the date from clock twice and reseeds random from its tick
// count before drawing the identifier. Does nothing without a header.
void InitDRMHeader(DRMHeader* header, std::string_view source_path, platform::Clock& clock,
                   RotationRandom& random);

// The descriptive texts: at most 31 bytes (5,999 for the comment) of text are stored, with a
// zero unit behind them. Each does nothing without a header.
void SetHeaderTitle(DRMHeader* header, std::string_view text);
void SetHeaderAlbum(DRMHeader* header, std::string_view text);
void SetHeaderInterpreter(DRMHeader* header, std::string_view text);
void SetHeaderComment(DRMHeader* header, std::string_view text);

// Stores the playing time in whole seconds.
void SetHeaderMediaLength(DRMHeader* header, std::int64_t seconds);

// Stores the two reserved words every container carries: ReservedA 1, ReservedB 0.
void SetHeaderReservedWords(DRMHeader* header);

// The date value of a local calendar time: seconds since 1970-01-01 00:00:00 counted as if the
// local time were UTC, as a signed 32-bit number (wrapping outside its range).
std::int32_t DateValue(const platform::CalendarTime& time);

// The calendar time that a date value stands for; the inverse of DateValue within its range.
platform::CalendarTime CalendarTimeFromDateValue(std::int32_t date_value);

}  // namespace qmv
