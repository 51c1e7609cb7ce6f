// Conversion between the system's single-byte ("ANSI") texts and UTF-16. On this platform the
// ANSI texts are UTF-8; a text that is not valid UTF-8 is read as Windows-1252, one unit a byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qmv::platform {

// Converts at most byte_limit bytes of text to UTF-16. A UTF-8 character that the limit would
// cut is left out whole; in the Windows-1252 reading every byte is one unit.
std::u16string AnsiToUtf16(std::string_view text, std::size_t byte_limit = std::string_view::npos);

// Converts UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToAnsi(std::u16string_view units);

}  // namespace qmv::platform
