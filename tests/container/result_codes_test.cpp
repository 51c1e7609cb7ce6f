// The pipelines' results beside a platform's own result-code macros: the macros are defined here
// before the container headers are read, as a platform header included first would, and the code
// after them uses both.
#include <cstdint>

#define HRESULT long
#define S_OK ((HRESULT)0L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)

#include <gtest/gtest.h>

#include "container/file_pipeline.h"
#include "container/result_codes.h"

namespace qmv {
namespace {

// The run driver tells the results apart by these values, which are the platform's codes.
TEST(PipelineResultTest, KeepsTheValuesOfThePlatformsCodes) {
    const struct {
        PipelineResult result;
        HRESULT platform_code;
    } cases[] = {
        {PipelineResult::kOk, S_OK},
        {PipelineResult::kAbort, E_ABORT},
        {PipelineResult::kFail, E_FAIL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::int32_t>(c.result), static_cast<std::int32_t>(c.platform_code));
    }
}

}  // namespace
}  // namespace qmv
