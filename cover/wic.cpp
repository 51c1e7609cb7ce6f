#include "cover/wic.h"

namespace qmv {
namespace {

// COM on the thread that uses WIC, with the imaging factory: set up on the thread's first use
// and released when the thread ends. The apartment is the multithreaded one, so that a decoder
// made on one thread may give its rows on the decoding thread (threaded_rows.h). A thread that is
// in a single-threaded apartment already joins that one once more, so that COM stays set up until
// the factory is released, whenever the thread's own code leaves it.
class WicThread {
public:
    WicThread() {
        HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (joined == RPC_E_CHANGED_MODE) {
            joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        }
        joined_ = SUCCEEDED(joined);
        if (joined_) {
            CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_PPV_ARGS(factory_.Put()));
        }
    }
    WicThread(const WicThread&) = delete;
    WicThread& operator=(const WicThread&) = delete;
    ~WicThread() {
        factory_.Reset();  // before COM goes away
        if (joined_) {
            CoUninitialize();
        }
    }

    // The factory; null when COM or WIC cannot be had on this thread.
    IWICImagingFactory* Factory() const { return factory_.get(); }

private:
    bool joined_ = false;
    ComRef<IWICImagingFactory> factory_;
};

}  // namespace

IWICImagingFactory* ThisThreadFactory() {
    thread_local WicThread wic;
    return wic.Factory();
}

std::vector<std::uint8_t> EncodeWithWic(const GUID& container, const GUID& pixel_format,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t stride,
                                        std::span<const std::uint8_t> pixels) {
    IWICImagingFactory* factory = ThisThreadFactory();
    ComRef<IStream> memory;
    ComRef<IWICBitmapEncoder> encoder;
    ComRef<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = pixel_format;
    if (factory == nullptr || pixels.size() < std::size_t{stride} * height ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.Put())) ||
        FAILED(factory->CreateEncoder(container, nullptr, encoder.Put())) ||
        FAILED(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.Put(), nullptr)) ||
        FAILED(frame->Initialize(nullptr)) || FAILED(frame->SetSize(width, height)) ||
        FAILED(frame->SetPixelFormat(&format)) || format != pixel_format ||
        FAILED(frame->WritePixels(height, stride, static_cast<UINT>(pixels.size()),
                                  const_cast<BYTE*>(pixels.data()))) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
        return {};
    }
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
