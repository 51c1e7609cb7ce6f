// Shared libraries loaded at run time, for services the tool uses only on some runs.
#pragma once

#include <memory>
#include <string>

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

}  // namespace qmv::platform
