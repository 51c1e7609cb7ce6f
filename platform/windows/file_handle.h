// What an open File is on Windows: a handle of the system's, and for a file opened here by its
// path, the position of the next read or write, which every read and write gives the system
// (OVERLAPPED) so that reads at a position never move it. Known only to the platform's Windows
// side.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/files.h"

namespace qmv::platform {

struct File::Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // True for a file on a disk opened by its path: its reads and writes go to position. A
    // handle taken over from the process (standard input or output) keeps the system's own
    // position, which a shell's appending redirection places at the end.
    bool positioned = false;
    std::int64_t position = 0;

    // The handle of an open's result: none when the open failed.
    static std::unique_ptr<Handle> Of(HANDLE handle, bool positioned) {
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
            return nullptr;
        }
        return std::make_unique<Handle>(Handle{handle, positioned, 0});
    }
};

}  // namespace qmv::platform
