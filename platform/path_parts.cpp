#include "platform/path_parts.h"

namespace qmv::platform {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string_view SkipLeadingQuote(std::string_view path) {
    return !path.empty() && path.front() == '"' ? path.substr(1) : path;
}

// Index just behind the last separator of path, 0 when there is none.
std::size_t LastComponentStart(std::string_view path) {
    std::size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view UpToQuote(std::string_view text) {
    return text.substr(0, text.find('"'));
}

}  // namespace

std::string DirectoryPart(std::string_view path) {
    path = SkipLeadingQuote(path);
    // '|' can stand in no Windows file name, so nothing behind one is a directory: separators
    // there do not count. Kept as it is, since default output paths (a decrypt run's output
    // beside its container) depend on it. FilePart does not stop there.
    std::string_view searched = path.substr(0, path.find('|'));
    std::size_t end = 0;
    for (std::size_t i = 0; i < searched.size(); ++i) {
        if (IsSeparator(searched[i])) {
            end = i + 1;
        }
    }
    return std::string(path.substr(0, end));
}

std::string FilePart(std::string_view path) {
    path = SkipLeadingQuote(path);
    return std::string(UpToQuote(path.substr(LastComponentStart(path))));
}

std::string ExtensionPart(std::string_view path) {
    std::string_view component = path.substr(LastComponentStart(path));
    std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    return std::string(UpToQuote(component.substr(dot + 1)));
}

}  // namespace qmv::platform
