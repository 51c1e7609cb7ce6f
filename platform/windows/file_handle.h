// What an open File is on Windows: a handle of the system's, and for a file opened here by its
// path, the position of the next read or write, which reads and writes give the system
// (OVERLAPPED) wherever its own file pointer may stand elsewhere, so that reads at a position
// never move it. Known only to the platform's Windows side.
#pragma once

#include <windows.h>

#include <atomic>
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
    // Where the system's own file pointer stands: every read and write of a handle opened for
    // plain (not overlapped) use moves it to the end of what was transferred, with OVERLAPPED or
    // without. While it stands at position, a read or write goes without OVERLAPPED, which wine
    // serves about three times as fast. A read at a position (File::ReadAt, on any thread)
    // leaves it unknown until the next read or write through position.
    std::int64_t system_position = 0;
    std::atomic<bool> system_position_unknown{false};

    // The handle of an open's result: none when the open failed.
    static std::unique_ptr<Handle> Of(HANDLE handle, bool positioned) {
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
            return nullptr;
        }
        auto made = std::make_unique<Handle>();
        made->handle = handle;
        made->positioned = positioned;
        return made;
    }

    // True when the next read or write through position may go without OVERLAPPED.
    bool AtSystemPosition() {
        return !system_position_unknown.exchange(false) && system_position == position;
    }
};

}  // namespace qmv::platform
