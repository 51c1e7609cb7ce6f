// Functions of a library loaded at run time, looked up by the names a list gives them. zlib stands
// in for the libraries the tools load: it is on every system the tools build on, and its
// functions give answers that show they are the real ones.
#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

// Declared for its type only: no library defines it.
extern "C" void qmv_not_in_any_library();

namespace qmv {
namespace {

#define QMV_ZLIB_FUNCTIONS(FUNCTION) FUNCTION(zlibVersion) FUNCTION(crc32)
QMV_LIBRARY_FUNCTIONS(ZlibFunctions, QMV_ZLIB_FUNCTIONS);

#define QMV_MISSING_FUNCTIONS(FUNCTION) FUNCTION(crc32) FUNCTION(qmv_not_in_any_library)
QMV_LIBRARY_FUNCTIONS(MissingFunctions, QMV_MISSING_FUNCTIONS);

TEST(LoadFunctionsTest, TakesTheFirstNameThatLoads) {
    const struct {
        std::vector<std::string> names;
        bool loads;
    } cases[] = {
        {{QMV_LIBZ_SONAME}, true},
        {{"libqmv-missing.so.1", QMV_LIBZ_SONAME}, true},
        {{"libqmv-missing.so.1", "/no/such/folder/" QMV_LIBZ_SONAME}, false},
        {{}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.names));
        const auto zlib = platform::LoadFunctions<ZlibFunctions>(test.names);
        ASSERT_EQ(zlib.has_value(), test.loads);
        if (zlib) {
            EXPECT_STREQ(zlib->zlibVersion(), ZLIB_VERSION);
            const Bytef text[] = {'a', 'b', 'c'};
            EXPECT_EQ(zlib->crc32(0, text, sizeof text), 0x352441C2u);
        }
    }
}

TEST(LoadFunctionsTest, NothingWhenTheLibraryLacksAFunction) {
    EXPECT_FALSE(platform::LoadFunctions<MissingFunctions>({QMV_LIBZ_SONAME}).has_value());
    EXPECT_EQ(platform::LoadFunctionsOnce<MissingFunctions>(QMV_LIBZ_SONAME), nullptr);
}

// The functions are looked up once and the same ones given at every later call.
TEST(LoadFunctionsTest, OnceKeepsWhatTheFirstCallLoaded) {
    const ZlibFunctions* zlib = platform::LoadFunctionsOnce<ZlibFunctions>(QMV_LIBZ_SONAME);
    ASSERT_NE(zlib, nullptr);
    EXPECT_STREQ(zlib->zlibVersion(), ZLIB_VERSION);
    EXPECT_EQ(platform::LoadFunctionsOnce<ZlibFunctions>(QMV_LIBZ_SONAME), zlib);
}

}  // namespace
}  // namespace qmv
