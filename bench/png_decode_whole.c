/* The floor of a PNG cover: libpng's simplified API decoding a whole picture to memory, as RGB
 * or, for a picture with alpha, RGBA.
 *   png_decode_whole FILE
 * Built and timed by bench/cover_whole_run.sh. */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    png_image image = {0};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1]))
        return 1;
    image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_bytep pixels = malloc(PNG_IMAGE_SIZE(image));
    if (pixels == NULL || !png_image_finish_read(&image, NULL, pixels, 0, NULL))
        return 1;
    unsigned sum = 0;
    for (size_t i = 0; i < PNG_IMAGE_SIZE(image); i += 4096) sum += pixels[i];
    printf("%ux%u %u\n", image.width, image.height, sum);
    free(pixels);
    return 0;
}
