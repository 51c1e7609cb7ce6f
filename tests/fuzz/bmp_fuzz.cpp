// The bitmap file loader on arbitrary bytes.
#include "cover/image_format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmv::LoadBitmapFile({data, size});
    return 0;
}
