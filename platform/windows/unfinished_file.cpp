#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "platform/signals.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/wide_text.h"

namespace qmv::platform {
namespace {

constexpr std::wstring_view kMark = L".unfinished-";
constexpr std::size_t kRandomLength = 6;
// The longest file name (one path component) in UTF-16 units.
constexpr std::size_t kLongestName = 255;

// The path of the unfinished file that the console's end handler removes, kept where that
// handler's thread can read it: the text is complete before unfinished_set says so, and
// unfinished_set is cleared before the text changes.
std::array<wchar_t, 32768> unfinished_path{};
std::atomic<bool> unfinished_set{false};

void RemoveUnfinishedAtSignal() {
    // The file is open for deletion by others (FILE_SHARE_DELETE): it goes once its handle is
    // closed, at the latest when the process ends.
    if (unfinished_set.load()) {
        DeleteFileW(unfinished_path.data());
    }
}

void Remember(const std::wstring& path) {
    unfinished_set.store(false);
    if (path.size() < unfinished_path.size()) {
        std::copy(path.c_str(), path.c_str() + path.size() + 1, unfinished_path.begin());
        unfinished_set.store(true);
    }
}

// Called once path is gone or in place; a later unfinished file's path stays remembered.
void Forget(const std::wstring& path) {
    if (path == unfinished_path.data()) {
        unfinished_set.store(false);
    }
}

// Six letters or digits from the system's random source.
std::wstring RandomName() {
    static constexpr wchar_t kAlphabet[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kRandomLength> bytes{};
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), bytes.size(),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Without it, the clock and the process number still differ from run to run.
        const auto mix = static_cast<unsigned long long>(GetTickCount64()) * 2654435761ull ^
                         GetCurrentProcessId();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(mix >> (5 * i));
        }
    }
    std::wstring name;
    for (unsigned char byte : bytes) {
        name += kAlphabet[byte % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
    }
    return name;
}

bool IsSeparator(wchar_t unit) {
    return unit == L'\\' || unit == L'/';
}

}  // namespace

UnfinishedFile::~UnfinishedFile() {
    if (IsCreated()) {
        file_.Close();
        const std::wstring path = Wide(path_);
        DeleteFileW(path.c_str());
        Forget(path);
    }
}

bool UnfinishedFile::Create(const std::string& final_path, const File* /*like*/) {
    // A new file takes its permissions from its folder, as the file it replaces did; a symbolic
    // link under the final path is replaced by the file, as Windows renames over links.
    final_path_ = final_path;
    const std::wstring wide = Wide(final_path);
    std::size_t name_start = wide.size();
    while (name_start > 0 && !IsSeparator(wide[name_start - 1]) && wide[name_start - 1] != L':') {
        --name_start;
    }
    const std::wstring folder = wide.substr(0, name_start);
    const std::wstring name = wide.substr(name_start);
    if (name.empty()) {
        SetLastError(ERROR_DIRECTORY);  // a path ending in a separator names a folder
        return false;
    }
    std::size_t kept = std::min(name.size(), kLongestName - kMark.size() - kRandomLength);
    if (kept < name.size() && kept > 0 && IS_HIGH_SURROGATE(name[kept - 1])) {
        --kept;  // never half a character
    }
    RunAtEndingSignals(RemoveUnfinishedAtSignal);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path =
            folder + name.substr(0, kept) + std::wstring(kMark) + RandomName();
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file_ = File(File::Handle::Of(handle, true));
            path_ = Narrow(path);
            Remember(path);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return false;
}

bool UnfinishedFile::PutInPlace(bool replace) {
    if (!IsCreated() || !file_.Close()) {
        return false;
    }
    const std::wstring from = Wide(path_);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when a file stands under the final name,
    // in the same step that would take it.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const bool moved = MoveFileExW(from.c_str(), Wide(final_path_).c_str(), flags) != 0;
    if (moved) {
        Forget(from);
        path_.clear();
    }
    return moved;
}

}  // namespace qmv::platform
