// The system's own TGA reader on arbitrary bytes.
#include "cover/image_format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qmv::PictureBytes file({data, size});
    qmv::ReadAs(qmv::MakeTgaReader, file);
    return 0;
}
