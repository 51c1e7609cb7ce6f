// The outcomes the container library returns: the result of a pipeline run and the small status
// codes of header reading.
#pragma once

#include <cstdint>

namespace qmv {

// How a pipeline run ended. The values are the 32-bit result codes the run driver tells apart:
// 0 for success, 0x80004004 (E_ABORT) when the progress callback asked to stop, 0x80004005
// (E_FAIL) for any failure. The enumerators' names are the tool's own, so that they do not meet
// the platform's macros of the codes' short names.
enum class PipelineResult : std::int32_t {
    kOk = 0,
    kAbort = static_cast<std::int32_t>(0x80004004u),
    kFail = static_cast<std::int32_t>(0x80004005u),
};

enum DRMStatus : std::int32_t {
    DRM_OK = 0,
    DRM_ERROR_INVALIDFILE = -1,
    DRM_ERROR_INVALDHEADER = -2,
    DRM_ERROR_INVALIDPASSWORD = -3,
    DRM_ERROR_FAIL = -4,
};

}  // namespace qmv
