/*
 * Encodes a picture in memory: a fresh factory makes an encoder that writes to a growable memory
 * stream, and the finished stream is copied into a vector. Any step that fails gives an empty
 * vector.
 */
#include "cover/wic.h"

namespace qmv {

using platform::ComPtr;

ComPtr<IWICImagingFactory> MakeWicFactory() {
    ComPtr<IWICImagingFactory> factory;
    // The result of the creation is not looked at, since the pointer stays null when it fails.
    if (platform::JoinCom()) {
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_PPV_ARGS(factory.GetAddressOf()));
    }
    return factory;
}

std::vector<std::uint8_t> EncodeWithWic(const GUID& container, const GUID& pixel_format,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t stride,
                                        std::span<const std::uint8_t> pixels) {
    const ComPtr<IWICImagingFactory> factory = MakeWicFactory();
    ComPtr<IStream> memory;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    // SetPixelFormat writes back the format the encoder will really take, hence a copy to compare
    // with the one asked for.
    WICPixelFormatGUID format = pixel_format;
    // The steps run in this order and stop at the first failure; the frame must be committed
    // before its encoder. Rows of 6 bytes by 2 need at least 12 bytes of pixels.
    if (!factory || pixels.size() < std::size_t{stride} * height ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.ReleaseAndGetAddressOf())) ||
        FAILED(factory->CreateEncoder(container, nullptr, encoder.ReleaseAndGetAddressOf())) ||
        FAILED(encoder->Initialize(memory.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.ReleaseAndGetAddressOf(), nullptr)) ||
        FAILED(frame->Initialize(nullptr)) || FAILED(frame->SetSize(width, height)) ||
        FAILED(frame->SetPixelFormat(&format)) || format != pixel_format ||
        FAILED(frame->WritePixels(height, stride, static_cast<UINT>(pixels.size()),
                                  const_cast<BYTE*>(pixels.data()))) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
        return {};
    }
    // Encoding leaves the stream's position past the start, so it is rewound before reading.
    STATSTG status{};
    LARGE_INTEGER start{};
    if (FAILED(memory->Stat(&status, STATFLAG_NONAME)) ||
        FAILED(memory->Seek(start, STREAM_SEEK_SET, nullptr))) {
        return {};
    }
    std::vector<std::uint8_t> file(static_cast<std::size_t>(status.cbSize.QuadPart));
    ULONG read = 0;
    if (FAILED(memory->Read(file.data(), static_cast<ULONG>(file.size()), &read)) ||
        read != file.size()) {
        return {};
    }
    return file;
}

}  // namespace qmv
