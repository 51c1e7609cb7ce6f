// Writing a picture as a PNG file through WIC's PNG encoder.
#include <fstream>
#include <string>
#include <utility>

#include "common/utf8_path.h"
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
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    return !out.fail();
}

}  // namespace qmv
