#include "platform/shared_library.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace qmv::platform {

SharedLibrary SharedLibrary::Load(const std::string& name) {
    SharedLibrary library;
    // Searched in the tool's own folder and the system's folders, never in the current folder,
    // where anyone's DLL may lie.
    const std::wstring wide = Wide(name);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        return library;
    }
    // Pinned: the library stays mapped until the process ends, whatever FreeLibrary is called.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(module), &pinned);
    library.handle_.reset(module);
    return library;
}

void* SharedLibrary::Symbol(const char* symbol) const {
    if (!handle_) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_.get()), symbol));
}

void SharedLibrary::HandleCloser::operator()(void* handle) const {
    FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace qmv::platform
