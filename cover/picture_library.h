// The picture libraries (libpng, libjpeg, libtiff, OpenJPEG) are loaded at run time, when the
// first picture of their format is read: a run without a cover, which is most runs, does not pay
// for mapping and binding them (a few milliseconds of a small run's start). The tool does not link
// them; each reader looks up the functions it calls, listed once in its file:
//
//     #define QMV_PNG_FUNCTIONS(FUNCTION) FUNCTION(png_read_info) FUNCTION(png_read_row)
//     QMV_PICTURE_LIBRARY(Png, QMV_LIBPNG16_SONAME, QMV_PNG_FUNCTIONS)
//
// declares struct PngFunctions with a pointer of each function's own type and name, and
// Png(), which gives them, or null when the library or one of its functions cannot be had. The
// library is loaded once and stays loaded. The names of the libraries are the ones the linker
// would record (CMake reads them from the libraries the build finds).
#pragma once

#include <optional>

#include "platform/shared_library.h"

#define QMV_PICTURE_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define QMV_PICTURE_FUNCTION_LOOK_UP(name) &&library.LookUp(#name, functions.name)

#define QMV_PICTURE_LIBRARY(accessor, soname, list)                                \
    struct accessor##Functions {                                                   \
        list(QMV_PICTURE_FUNCTION_MEMBER)                                          \
    };                                                                             \
    std::optional<accessor##Functions> Load##accessor() {                          \
        const auto library = ::qmv::platform::SharedLibrary::Load(soname);         \
        accessor##Functions functions;                                             \
        if (!(library.IsLoaded() list(QMV_PICTURE_FUNCTION_LOOK_UP))) {            \
            return std::nullopt;                                                   \
        }                                                                          \
        return functions;                                                          \
    }                                                                              \
    const accessor##Functions* accessor() {                                        \
        static const std::optional<accessor##Functions> loaded = Load##accessor(); \
        return loaded ? &*loaded : nullptr;                                        \
    }
