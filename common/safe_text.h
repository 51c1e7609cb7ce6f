// Texts taken from a container are chosen by whoever made it: before one reaches a terminal or
// becomes part of a file name, every control character in it is replaced.
#pragma once

#include <string>
#include <string_view>

namespace qmv {

// Gives text with every control character replaced by what replace gives for its code point
// (a function of an unsigned code point returning a string): the bytes below 0x20 and 0x7F, and
// the C1 controls U+0080..U+009F in their UTF-8 form (0xC2 0x80..0x9F, two bytes that stand for
// one code point), which some terminals obey as escape sequences too.
template <typename Replace>
std::string MapControlCharacters(std::string_view text, Replace replace) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            result += replace(unsigned{byte});
        } else if (byte == 0xC2 && at + 1 < text.size() &&
                   static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
            result += replace(unsigned{static_cast<unsigned char>(text[at + 1])});
            ++at;
        } else {
            result += text[at];
        }
    }
    return result;
}

// Gives text with every control character (as above) replaced by replacement.
inline std::string ReplaceControlCharacters(std::string_view text, char replacement) {
    return MapControlCharacters(text,
                                [replacement](unsigned) { return std::string(1, replacement); });
}

}  // namespace qmv
