#include "platform/path_parts.h"

#include <algorithm>
#include <cctype>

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

// True when Windows opens a device for a file of this name in any folder: its part before the
// first '.', without the spaces that end it, is a device's name in any case.
bool IsWindowsDeviceName(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (stem == device) {
            return true;
        }
    }
    // COM1 to COM9 and LPT1 to LPT9, and with the superscript digits 1 to 3 in UTF-8.
    const std::string_view port = std::string_view(stem).substr(0, 3);
    if (port != "COM" && port != "LPT") {
        return false;
    }
    const std::string_view number = std::string_view(stem).substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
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

std::string WindowsFileName(std::string_view name) {
    std::string file(name);
    std::replace(file.begin(), file.end(), ':', '_');
    return IsWindowsDeviceName(file) ? "_" + file : file;
}

std::string LocalFileName(std::string_view name) {
#ifdef _WIN32
    return WindowsFileName(name);
#else
    return std::string(name);
#endif
}

}  // namespace qmv::platform
