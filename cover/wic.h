// Inside the cover library on Windows: the Windows Imaging Component (WIC), which decodes and
// encodes pictures there, and the COM it works through.
#pragma once

#include <wincodec.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/windows/com.h"

namespace qmv {

// WIC's imaging factory, made on the calling thread once the thread has joined COM
// (platform::JoinCom); null when COM or WIC cannot be had. A thread that uses WIC objects made on
// another joins COM itself. A factory is made for each use rather than kept for a thread: one
// kept in thread-local storage and released as its thread ended crashed the test programs under
// wine at that thread's end, or not, depending on how the thread-local object was declared.
platform::ComPtr<IWICImagingFactory> MakeWicFactory();

// The file that WIC's encoder for container makes of a picture of width by height pixels in
// pixel_format, rows of stride bytes from the top; empty when it cannot be made.
std::vector<std::uint8_t> EncodeWithWic(const GUID& container, const GUID& pixel_format,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t stride, std::span<const std::uint8_t> pixels);

}  // namespace qmv
