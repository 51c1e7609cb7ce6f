#include "platform/shared_library.h"

#include <dlfcn.h>

namespace qmv::platform {

SharedLibrary SharedLibrary::Load(const std::string& name) {
    SharedLibrary library;
    // Local binding keeps the library's symbols to itself; binding at once reports a missing
    // dependency here rather than at the first call.
    library.handle_.reset(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    return library;
}

void* SharedLibrary::Symbol(const char* symbol) const {
    return handle_ ? dlsym(handle_.get(), symbol) : nullptr;
}

void SharedLibrary::HandleCloser::operator()(void* handle) const {
    dlclose(handle);
}

}  // namespace qmv::platform
