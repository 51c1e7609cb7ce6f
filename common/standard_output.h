// What a tool prints on standard output through stdio, checked: a write that does not arrive (a
// full device, a closed output) makes the tool fail instead of ending with success and nothing
// written.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qmv {

class StandardOutput {
public:
    // Writes text; the first failure's error code is kept, as the stream keeps only that one
    // occurred.
    void Write(std::string_view text) {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            Keep(errno);
        }
    }

    // Flushes standard output. True when everything written has arrived; otherwise says so on
    // standard error as "TOOL: cannot write to standard output: REASON" and gives false.
    bool Finish(const char* tool) {
        errno = 0;
        if (std::fflush(stdout) != 0) {
            Keep(errno);
        }
        if (error_ == 0 && std::ferror(stdout) != 0) {
            Keep(EIO);
        }
        if (error_ == 0) {
            return true;
        }
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", tool,
                     std::strerror(error_));
        return false;
    }

private:
    void Keep(int error) {
        if (error_ == 0) {
            error_ = error != 0 ? error : EIO;
        }
    }

    int error_ = 0;
};

}  // namespace qmv
