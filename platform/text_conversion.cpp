/*
 * Converts both ways by way of single code points. Towards UTF-16, a first pass checks the whole
 * text as UTF-8; if it passes, a second pass decodes it again with the same decoder and appends
 * units, otherwise each byte is mapped by itself through the Windows-1252 table. Towards UTF-8,
 * surrogate pairs are joined before encoding. The functions share no changing state, and malformed
 * input gives a result, not an error.
 */
#include "platform/text_conversion.h"

#include <array>
#include <cstdint>

namespace qmv::platform {
namespace {

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves undefined map to the
// control characters of the same value, as Windows converts them.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length in bytes of the well-formed UTF-8 character at text[at], or 0 when it is not one.
std::size_t Utf8CharLength(std::string_view text, std::size_t at, char32_t* code_point) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The lead byte is read unchecked, so at must be below text.size(); that also keeps the
    // subtraction below from wrapping.
    unsigned char lead = byte(at);
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (byte(at + i) & 0x3Fu);
    }
    // The lead byte alone cannot rule out these values: E0 80 80 decodes to 0, below the minimum
    // of 0x800 (an overlong form), ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code_point = value;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    char32_t ignored = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = Utf8CharLength(text, at, &ignored);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

void AppendUtf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
    } else {
        // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give D83D and the lower ten,
        // 0x200, give DE00.
        code_point -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text, std::size_t byte_limit) {
    std::u16string units;
    // The limit plays no part in this choice: a bad byte beyond it still turns the whole text to
    // Windows-1252, while a character cut by it does not.
    if (IsValidUtf8(text)) {
        char32_t code_point = 0;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = Utf8CharLength(text, at, &code_point);
            // at never passes byte_limit, so the subtraction cannot wrap. With a limit of 3, "a"
            // and a three-byte character give just "a", as 3 is more than the 2 bytes left.
            if (length > byte_limit - at) {
                break;
            }
            AppendUtf16(units, code_point);
            at += length;
        }
        return units;
    }
    text = text.substr(0, byte_limit);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        units.push_back(byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80]
                                                     : static_cast<char16_t>(byte));
    }
    return units;
}

std::string Utf16ToAnsi(std::u16string_view units) {
    std::string text;
    for (std::size_t at = 0; at < units.size(); ++at) {
        char32_t unit = units[at];
        // A high surrogate counts as paired only with a low one right after it; one at the end of
        // the text falls through to the replacement below.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
            units[at + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step then skips the
            // low half.
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[at + 1] - 0xDC00));
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(text, 0xFFFD);
        } else {
            AppendUtf8(text, unit);
        }
    }
    return text;
}

}  // namespace qmv::platform
