/*
 * Checks the buffer's size, then hands it to libpng's simplified API in one call.
 */
#include "cover/png_writer.h"

#include <png.h>

namespace qmv {

bool WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint8_t>& rgb) {
    // libpng is not told the buffer's length; 2 by 2 pixels need exactly 12 bytes.
    if (rgb.size() != std::size_t{width} * height * 3) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // Row stride 0 means rows packed without padding.
    const bool written =
        png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}  // namespace qmv
