// Raw JPEG 2000 codestreams where no decoder for them can be had: no codestream is recognised, so
// that such a file loads as one in no picture format.
#include "cover/image_format_reader.h"

namespace qmv {
namespace {

class NoJpeg2000Reader final : public ImageFormatReader {
public:
    bool Recognise(FileBytes /*head*/, PictureFormat* /*format*/) override { return false; }
    void Decode(CoverImage* /*picture*/) override {}
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakeJpeg2000Reader(const PictureBytes& /*file*/) {
    return std::make_unique<NoJpeg2000Reader>();
}

}  // namespace qmv
