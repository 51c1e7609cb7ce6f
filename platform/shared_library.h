// Shared libraries loaded at run time, for services the tool uses only on some runs: the tool does
// not link them, so that a run that never needs one does not pay for mapping and binding it. Each
// user lists the functions it calls once, and they are looked up by those names:
//
//     #define QMV_PNG_FUNCTIONS(FUNCTION) FUNCTION(png_read_info) FUNCTION(png_read_row)
//     QMV_LIBRARY_FUNCTIONS(PngFunctions, QMV_PNG_FUNCTIONS)
//
// declares struct PngFunctions, with a pointer of each function's own type and name, which
// LoadFunctions<PngFunctions>(names) fills from the first of the names that loads. A library is
// named by the name the linker would record for it (its SONAME), which the build reads from the
// library it compiles against and gives the code as QMV_<FILE NAME>_SONAME, such as
// QMV_LIBPNG16_SONAME (platform/CMakeLists.txt, qmv_name_loaded_libraries).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qmv::platform {

// One loaded shared library. Once loaded, a library stays mapped until the process ends, even
// after the object goes away: some libraries allocate memory in their start-up code and never
// free it, and unloading them would lose that memory with every load.
class SharedLibrary {
public:
    // Loads the library by its file name (searched where the system searches libraries) or its
    // path, keeping its symbols to itself and resolving them all at once; a closed object when
    // the library or one of its dependencies cannot be loaded.
    static SharedLibrary Load(const std::string& name);

    bool IsLoaded() const { return handle_ != nullptr; }
    // The address of the function or variable called symbol; null when the library has none or
    // is not loaded.
    void* Symbol(const char* symbol) const;
    // Looks up the function called symbol into function (a pointer of the function's type);
    // false when the library has none or is not loaded.
    template <typename Function>
    bool LookUp(const char* symbol, Function& function) const {
        function = reinterpret_cast<Function>(Symbol(symbol));
        return function != nullptr;
    }

private:
    struct HandleCloser {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> handle_;
};

#define QMV_LIBRARY_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define QMV_LIBRARY_FUNCTION_LOOK_UP(name) &&library.LookUp(#name, name)

// struct type: the functions of list, each a pointer named and typed as the function itself, and
// LookUpIn(library), which looks them all up and is false when one is missing.
#define QMV_LIBRARY_FUNCTIONS(type, list)                                  \
    struct type {                                                          \
        list(QMV_LIBRARY_FUNCTION_MEMBER)                                  \
                                                                           \
            bool LookUpIn(const ::qmv::platform::SharedLibrary& library) { \
            return library.IsLoaded() list(QMV_LIBRARY_FUNCTION_LOOK_UP);  \
        }                                                                  \
    }

// The functions of a QMV_LIBRARY_FUNCTIONS struct from the first of names that loads; nothing when
// none loads or the library lacks one of them. The library stays loaded (see SharedLibrary).
template <typename Functions>
std::optional<Functions> LoadFunctions(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const SharedLibrary library = SharedLibrary::Load(name);
        if (library.IsLoaded()) {
            Functions functions;
            return functions.LookUpIn(library) ? std::optional(functions) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The functions of the library called name, loaded at the first call and kept for the rest of
// the run, for code that reaches them from callbacks without an object to hold them; null when
// they cannot be had, then as at every later call. Each struct of functions is loaded once, by the
// name of its first call.
template <typename Functions>
const Functions* LoadFunctionsOnce(const char* name) {
    static const std::optional<Functions> loaded = LoadFunctions<Functions>({name});
    return loaded ? &*loaded : nullptr;
}

}  // namespace qmv::platform
