// Writing a picture as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmv {

// Writes width by height RGB pixels (rows from the top) to path as an 8-bit RGB PNG; false when
// the file cannot be written.
bool WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint8_t>& rgb);

}  // namespace qmv
