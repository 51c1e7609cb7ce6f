// The icon file loader on arbitrary bytes.
#include "cover/image_format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmv::LoadIconFile({data, size});
    return 0;
}
