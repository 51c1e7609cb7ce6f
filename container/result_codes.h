// The outcomes the container library returns: HRESULT-style codes of the pipelines and the small
// status codes of header reading.
#pragma once

#include <cstdint>

namespace qmv {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

enum DRMStatus : std::int32_t {
    DRM_OK = 0,
    DRM_ERROR_INVALIDFILE = -1,
    DRM_ERROR_INVALDHEADER = -2,
    DRM_ERROR_INVALIDPASSWORD = -3,
    DRM_ERROR_FAIL = -4,
};

}  // namespace qmv
