// Texts taken from a container are chosen by whoever made it: before one reaches a terminal or
// becomes part of a file name, every control character in it is replaced.
#pragma once

#include <string>
#include <string_view>

namespace qmv {

// Gives text with every byte below 0x20 and the byte 0x7F replaced by replacement.
inline std::string ReplaceControlCharacters(std::string_view text, char replacement) {
    std::string result(text);
    for (char& c : result) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = replacement;
        }
    }
    return result;
}

}  // namespace qmv
