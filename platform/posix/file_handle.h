// What an open File is on POSIX systems: a file descriptor. Known only to the platform's POSIX
// side.
#pragma once

#include <memory>

#include "platform/files.h"

namespace qmv::platform {

struct File::Handle {
    int fd = -1;

    // The handle of fd, the result of an open: none when the open failed (-1).
    static std::unique_ptr<Handle> Of(int fd) {
        return fd < 0 ? nullptr : std::make_unique<Handle>(Handle{fd});
    }
    // The descriptor of handle, -1 for none, on which every call fails as on a closed file.
    static int Descriptor(const std::unique_ptr<Handle>& handle) {
        return handle != nullptr ? handle->fd : -1;
    }
};

}  // namespace qmv::platform
