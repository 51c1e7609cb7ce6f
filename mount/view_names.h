// The names under which decrypted views appear in the mount: taken from the name stored in each
// container, made safe as a file name, and numbered where two would clash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qmv {

// The longest file name the file systems of this platform take, in bytes.
inline constexpr std::size_t kMaxViewNameBytes = 255;

// The view name of a container whose header stores stored_name: control characters and '/'
// become '_', and a name that is then empty, "." or ".." gives way to the container's own file
// name without its extension. Cut to kMaxViewNameBytes, keeping the extension.
std::string ViewName(std::string_view stored_name, std::string_view container_file_name);

// The names given so far in one folder, and for each name that clashed the number to try next:
// numbers below it are taken already, so a folder of many equal names is numbered in one pass.
struct TakenNames {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, int> next_number;
};

// name itself when taken does not hold it, else the first of "stem (2).ext", "stem (3).ext", ...
// that it does not hold. The chosen name is added to taken.
std::string UniqueViewName(const std::string& name, TakenNames& taken);

}  // namespace qmv
