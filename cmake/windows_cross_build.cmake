# The Windows tree built on Linux (cmake/mingw-w64-x86_64.cmake): what it takes from the build
# machine, and how its programs run there.

# Programs built here run under wine, each with the wine prefix inside the build tree: tests and
# test discovery run headless, and never touch the user's own prefix.
find_program(QMV_WINE NAMES wine64 wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/run_under_wine.sh
                                  ${PROJECT_BINARY_DIR}/wineprefix ${QMV_WINE})
# Wine's drive Z: is the build machine's root: the tests name the tree's files (tools, fixtures)
# on it, so that the names hold whatever drive a test's current folder is on.
set(QMV_TEST_PATH_PREFIX Z:)

# Header-only libraries come from the build machine's packages; only their own folder goes on the
# include path, never /usr/include with the Linux headers beside it.
set(qmv_host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${qmv_host_headers})
file(CREATE_LINK /usr/include/nlohmann ${qmv_host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${qmv_host_headers})
