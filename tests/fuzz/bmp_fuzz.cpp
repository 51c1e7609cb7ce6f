// The bitmap file reader on arbitrary bytes.
#include "cover/image_format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qmv::PictureBytes file({data, size});
    qmv::ReadAs(qmv::MakeBitmapReader, file);
    return 0;
}
