// Writing a picture as a PNG file through WIC's PNG encoder.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "cover/png_writer.h"
#include "cover/wic.h"

namespace qmv {

bool WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint8_t>& rgb) {
    if (rgb.size() != std::size_t{width} * height * 3) {
        return false;
    }
    // The encoder takes blue, green, red.
    std::vector<std::uint8_t> bgr(rgb);
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
        std::swap(bgr[i], bgr[i + 2]);
    }
    const std::vector<std::uint8_t> png = EncodeWithWic(
        GUID_ContainerFormatPng, GUID_WICPixelFormat24bppBGR, width, height, width * 3, bgr);
    if (png.empty()) {
        return false;
    }
    // The path is UTF-8 text, which the path of UTF-8 characters takes as such.
    std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    return !out.fail();
}

}  // namespace qmv
