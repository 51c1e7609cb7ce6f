#include "platform/process_arguments.h"

#include <cstring>

namespace qmv::platform {

void ReadProcessArguments(int& /*argc*/, char**& /*argv*/) {
    // main's argv holds the bytes of the command line as they were given: UTF-8 texts here.
}

void WipeArgument(char* text) {
    // The argument strings are the very memory that the process list reads
    // (/proc/PID/cmdline on Linux, ps elsewhere), so clearing them in place hides the text.
    if (text != nullptr) {
        std::memset(text, 0, std::strlen(text));
    }
}

}  // namespace qmv::platform
