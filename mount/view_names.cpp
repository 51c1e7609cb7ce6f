#include "mount/view_names.h"

#include <algorithm>

#include "common/safe_text.h"

namespace qmv {
namespace {

// Where the extension begins: at the last '.' that is not the name's first character.
std::size_t ExtensionStart(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// stem + suffix + extension, with the stem cut (never inside a UTF-8 character) so that the whole
// fits kMaxViewNameBytes; an extension too long to leave room for any stem is cut instead.
std::string ComposeName(std::string_view stem, std::string_view suffix,
                        std::string_view extension) {
    if (suffix.size() + extension.size() >= kMaxViewNameBytes) {
        extension = {};
    }
    const std::size_t room = kMaxViewNameBytes - suffix.size() - extension.size();
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem = stem.substr(0, cut);
    }
    std::string name(stem);
    name += suffix;
    name += extension;
    return name;
}

}  // namespace

std::string ViewName(std::string_view stored_name, std::string_view container_file_name) {
    std::string name = ReplaceControlCharacters(stored_name, '_');
    std::replace(name.begin(), name.end(), '/', '_');
    auto unusable = [](const std::string& text) {
        return text.empty() || text == "." || text == "..";
    };
    if (unusable(name)) {
        name = container_file_name.substr(0, ExtensionStart(container_file_name));
    }
    if (unusable(name)) {
        name = container_file_name;
    }
    const std::size_t dot = ExtensionStart(name);
    return ComposeName(std::string_view(name).substr(0, dot), "",
                       std::string_view(name).substr(dot));
}

std::string UniqueViewName(const std::string& name, TakenNames& taken) {
    if (taken.names.insert(name).second) {
        return name;
    }
    const std::size_t dot = ExtensionStart(name);
    const std::string_view stem = std::string_view(name).substr(0, dot);
    const std::string_view extension = std::string_view(name).substr(dot);
    int& number = taken.next_number.try_emplace(name, 2).first->second;
    while (true) {
        std::string candidate = ComposeName(stem, " (" + std::to_string(number++) + ")", extension);
        if (taken.names.insert(candidate).second) {
            return candidate;
        }
    }
}

}  // namespace qmv
