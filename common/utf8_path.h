// File system paths from and to the UTF-8 texts the system keeps its paths in. A std::filesystem
// path made from a std::string reads it in the system's own narrow encoding, which on Windows is
// the local code page and not UTF-8: these go through the path's UTF-8 form instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qmv {

inline std::filesystem::path Utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qmv
