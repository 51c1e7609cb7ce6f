// The command line: parameter vectors (split at NUL bytes) and whole command-line texts through
// the splitting rule, the option parser, the number rule and the path parts.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "platform/path_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> parameters;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string_view::npos;
         start = end + 1) {
        parameters.emplace_back(text.substr(start, end - start));
    }
    parameters.emplace_back(text.substr(start));
    qmv::CommandOptions options;
    std::vector<std::size_t> secret;
    qmv::ParseCommandLine(options, parameters, &secret);
    for (std::size_t index : secret) {
        if (index >= parameters.size()) {
            std::abort();
        }
    }

    qmv::CommandOptions from_line;
    qmv::ParseCommandLine(from_line, qmv::SplitCommandLine(text));
    qmv::ReadNumber(text);

    // A path without double quotes and '|' is its directory part followed by its file part.
    const std::string directory = qmv::platform::DirectoryPart(text);
    const std::string file = qmv::platform::FilePart(text);
    const std::string extension = qmv::platform::ExtensionPart(text);
    if (text.find_first_of("\"|") == std::string_view::npos &&
        (directory + file != text || extension.size() > file.size())) {
        std::abort();
    }
    return 0;
}
