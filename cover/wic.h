// Inside the cover library on Windows: the Windows Imaging Component (WIC), which decodes and
// encodes pictures there, and the COM it works through.
#pragma once

#include <objbase.h>
#include <wincodec.h>

#include <cstdint>
#include <span>
#include <vector>

namespace qmv {

// Holds one reference to a COM object and releases it.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { Reset(); }

    void Reset() {
        if (object_ != nullptr) {
            object_->Release();
            object_ = nullptr;
        }
    }
    // Where a function that hands out a reference puts it; the one held before is released.
    Interface** Put() {
        Reset();
        return &object_;
    }
    Interface* operator->() const { return object_; }
    Interface* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    Interface* object_ = nullptr;
};

// WIC's imaging factory for the calling thread, with COM set up on the thread's first call and
// released when the thread ends; null when COM or WIC cannot be had. Every thread calls it before
// it uses a WIC object, those made on other threads included.
IWICImagingFactory* ThisThreadFactory();

// The file that WIC's encoder for container makes of a picture of width by height pixels in
// pixel_format, rows of stride bytes from the top; empty when it cannot be made.
std::vector<std::uint8_t> EncodeWithWic(const GUID& container, const GUID& pixel_format,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t stride, std::span<const std::uint8_t> pixels);

}  // namespace qmv
