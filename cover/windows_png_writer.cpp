// Writing a picture as a PNG file through the Windows Imaging Component's PNG encoder.
#include <windows.h>
// wincodec.h needs the types of windows.h.
#include <wincodec.h>

#include <memory>

#include "cover/png_writer.h"
#include "platform/windows/wide_text.h"

namespace qmv {
namespace {

// A COM interface pointer that is released when it goes away.
struct Releaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface>
using ComPointer = std::unique_ptr<Interface, Releaser>;

// COM entered on this thread while the object lives (left only when this entered it).
class ComScope {
public:
    ComScope() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComScope() {
        if (entered_) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool entered_;
};

// Makes the object with factory(out) into a pointer that releases it; none when that fails.
template <typename Interface, typename Make>
ComPointer<Interface> Made(Make make) {
    Interface* object = nullptr;
    return ComPointer<Interface>(SUCCEEDED(make(&object)) ? object : nullptr);
}

}  // namespace

bool WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint8_t>& rgb) {
    if (rgb.size() != std::size_t{width} * height * 3) {
        return false;
    }
    // The PNG encoder takes its 24-bit pixels in blue, green, red order.
    std::vector<std::uint8_t> bgr(rgb);
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
        std::swap(bgr[i], bgr[i + 2]);
    }
    const ComScope com;
    const auto factory = Made<IWICImagingFactory>([](IWICImagingFactory** out) {
        return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(out));
    });
    if (!factory) {
        return false;
    }
    const auto stream =
        Made<IWICStream>([&](IWICStream** out) { return factory->CreateStream(out); });
    if (!stream ||
        FAILED(stream->InitializeFromFilename(platform::Wide(path).c_str(), GENERIC_WRITE))) {
        return false;
    }
    const auto encoder = Made<IWICBitmapEncoder>([&](IWICBitmapEncoder** out) {
        return factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, out);
    });
    if (!encoder || FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) {
        return false;
    }
    IWICBitmapFrameEncode* frame_object = nullptr;
    if (FAILED(encoder->CreateNewFrame(&frame_object, nullptr))) {
        return false;
    }
    const ComPointer<IWICBitmapFrameEncode> frame(frame_object);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    const UINT stride = width * 3;
    return SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->SetSize(width, height)) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) &&
           IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
           SUCCEEDED(
               frame->WritePixels(height, stride, static_cast<UINT>(bgr.size()), bgr.data())) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()) &&
           SUCCEEDED(stream->Commit(STGC_DEFAULT));
}

}  // namespace qmv
