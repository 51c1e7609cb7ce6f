// The PNG, JPEG, JPEG 2000 and TIFF readers of the Windows build: placeholders that recognise no
// file, so that such a cover gets the usual cover warning, until the readers built on the Windows
// Imaging Component replace this file.
#include "cover/image_format_reader.h"

namespace qmv {
namespace {

class UnrecognisingReader final : public ImageFormatReader {
public:
    bool Recognise(FileBytes /*head*/, PictureFormat* /*format*/) override { return false; }
    void Decode(CoverImage* /*picture*/) override {}
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakePngReader(const PictureBytes& /*file*/) {
    return std::make_unique<UnrecognisingReader>();
}

std::unique_ptr<ImageFormatReader> MakeJpegReader(const PictureBytes& /*file*/) {
    return std::make_unique<UnrecognisingReader>();
}

std::unique_ptr<ImageFormatReader> MakeJpeg2000Reader(const PictureBytes& /*file*/) {
    return std::make_unique<UnrecognisingReader>();
}

std::unique_ptr<ImageFormatReader> MakeTiffReader(const PictureBytes& /*file*/) {
    return std::make_unique<UnrecognisingReader>();
}

}  // namespace qmv
