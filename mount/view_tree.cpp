// Linux-only, as the whole of mount/ (see view_tree.h): the source's folders are read with the
// system's own calls.
#include "mount/view_tree.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <set>
#include <string_view>
#include <utility>

#include "container/drm_header.h"
#include "container/header_reader.h"
#include "mount/view_names.h"

namespace qmv {
namespace {

// The most symbolic links followed for one path, as the system allows.
constexpr int kMostLinks = 40;

// Failures that say nothing about the file, only that the process is short of something now:
// the file is neither shown nor left out for them, and the listing fails.
bool ShortOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names in the open folder dir, sorted, without "." and ".."; false when reading it failed.
bool FolderNames(DIR* dir, std::vector<std::string>& names) {
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    if (errno != 0) {
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

// Adds the parts of path between slashes to pending, the first part last.
void PushParts(std::string_view path, std::vector<std::string>& pending) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) {
            parts.emplace_back(path.substr(at, slash - at));
        }
        at = slash + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

int StatNoFollow(const std::string& path, struct stat& info) {
    return ::lstat(path.empty() ? "/" : path.c_str(), &info) == 0 ? 0 : errno;
}

}  // namespace

std::time_t TimeFromDateValue(std::int32_t date_value) {
    const platform::CalendarTime calendar = CalendarTimeFromDateValue(date_value);
    std::tm local{};
    local.tm_year = calendar.year - 1900;
    local.tm_mon = calendar.month - 1;
    local.tm_mday = calendar.day;
    local.tm_hour = calendar.hour;
    local.tm_min = calendar.minute;
    local.tm_sec = calendar.second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

ViewTree::CheckedFile ViewTree::IdentityOf(const struct stat& info) {
    CheckedFile file;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.size = info.st_size;
    file.mtime_ns =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return file;
}

bool ViewTree::SameIdentity(const CheckedFile& a, const CheckedFile& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_ns == b.mtime_ns;
}

bool ViewTree::SameFile(const CheckedFile& a, const CheckedFile& b) {
    return SameIdentity(a, b) && a.reason == b.reason;
}

ViewTree::ViewTree(std::string source, std::string mount_point,
                   std::shared_ptr<const PasswordKeys> keys, LeftOutNotice notice)
    : source_(std::move(source)),
      mount_point_(std::move(mount_point)),
      keys_(std::move(keys)),
      notice_(std::move(notice)) {}

void ViewTree::SetMountDevice(dev_t device) {
    mount_device_ = device;
    mounted_ = true;
}

bool ViewTree::OnMount(const struct stat& info) const {
    return mounted_ && info.st_dev == mount_device_;
}

int ViewTree::ResolveOutsideMount(const std::string& path, std::string& resolved,
                                  struct stat& info) const {
    std::vector<std::string> pending;
    PushParts(path, pending);
    resolved.clear();  // empty for the root folder
    if (const int error = StatNoFollow(resolved, info); error != 0) {
        return error;
    }
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            resolved.erase(std::min(resolved.rfind('/'), resolved.size()));
            if (const int error = StatNoFollow(resolved, info); error != 0) {
                return error;
            }
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            return ENOTDIR;
        }
        // A name looked up inside the mount would be answered by this very process.
        if (OnMount(info) || resolved == mount_point_) {
            return ELOOP;
        }
        std::string next = resolved + "/" + part;
        if (const int error = StatNoFollow(next, info); error != 0) {
            return error;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = std::move(next);
            continue;
        }
        if (++links > kMostLinks) {
            return ELOOP;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) == sizeof target) {
            return length < 0 ? errno : ENAMETOOLONG;
        }
        const std::string_view text(target, static_cast<std::size_t>(length));
        if (!text.empty() && text[0] == '/') {
            resolved.clear();
        }
        PushParts(text, pending);
        if (const int error = StatNoFollow(resolved, info); error != 0) {
            return error;
        }
    }
    if (OnMount(info) || resolved == mount_point_) {
        return ELOOP;
    }
    if (resolved.empty()) {
        resolved.push_back('/');  // not = "/", of which GCC 12 warns falsely (-Wrestrict)
    }
    return 0;
}

ViewTree::CheckedFile ViewTree::Check(const std::string& name, const std::string& path,
                                      const struct stat& info, const CheckedFile* before,
                                      std::vector<std::string>& notices, int& error) const {
    error = 0;
    CheckedFile file = IdentityOf(info);
    if (before != nullptr && SameIdentity(*before, file)) {
        file = *before;
        file.view.source_path = path;
        return file;
    }
    RandomAccessReader reader;
    file.status = reader.Open(path, keys_);
    if (file.status == DRM_ERROR_INVALIDFILE && ShortOfResources(errno)) {
        error = errno;
        return file;
    }
    file.view.source_path = path;
    if (file.status == DRM_OK) {
        file.view = {ViewName(reader.Fields().file_name, FileName(path)), path, false,
                     reader.PayloadSize(), TimeFromDateValue(reader.Fields().creation_date)};
    } else {
        file.reason = HeaderStatusText(file.status, info.st_size);
        notices.push_back(name);
    }
    // The container is closed here: only an open view keeps one open.
    return file;
}

int ViewTree::ReadFolder(const std::string& folder, const CheckedFiles& known,
                         CheckedFiles& checked, FolderListing& listing,
                         std::vector<std::string>& notices) const {
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir) {
            return errno == ENOTDIR ? ENOENT : errno;
        }
        if (!FolderNames(dir.get(), names)) {
            return errno;
        }
    }
    std::vector<ViewEntry> views;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        // The mount point itself is passed over, and so is anything else on the mount.
        if (path == mount_point_ || StatNoFollow(path, info) != 0 || OnMount(info)) {
            continue;
        }
        const auto found = known.find(name);
        const CheckedFile* before = found == known.end() ? nullptr : &found->second;
        std::string target = path;
        if (S_ISLNK(info.st_mode)) {
            const struct stat link_info = info;
            const int error = ResolveOutsideMount(path, target, info);
            std::string problem;
            if (error == ELOOP) {
                problem = "a symbolic link that leads into the mount or round in a loop";
            } else if (error != 0) {
                continue;  // a link that leads nowhere, like a file that is gone
            } else if (S_ISDIR(info.st_mode)) {
                // A linked folder could lead to a folder above it, or into the mount.
                problem = "a symbolic link to a folder";
            }
            if (!problem.empty()) {
                // Known by the link itself: where it leads changes as the mount comes and goes.
                CheckedFile file = IdentityOf(link_info);
                file.reason = std::move(problem);
                file.view.source_path = path;
                if (before == nullptr || !SameFile(*before, file)) {
                    notices.push_back(name);
                }
                checked[name] = std::move(file);
                continue;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            listing.entries.push_back({name, path, true, 0, info.st_mtim.tv_sec});
        } else if (S_ISREG(info.st_mode)) {  // a device, a pipe or a socket is no container
            int error = 0;
            CheckedFile file = Check(name, target, info, before, notices, error);
            if (error != 0) {
                return error;
            }
            if (file.status == DRM_OK) {
                views.push_back(file.view);
            }
            checked[name] = std::move(file);
        }
    }
    // Folders keep their names; views give way to them and to each other in the order of their
    // containers' names.
    TakenNames taken;
    for (const ViewEntry& entry : listing.entries) {
        taken.names.insert(entry.name);
    }
    for (ViewEntry& entry : views) {
        entry.name = UniqueViewName(entry.name, taken);
        listing.entries.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        listing.by_name.emplace(listing.entries[i].name, i);
    }
    return 0;
}

void ViewTree::ForgetFolder(const std::string& folder) {
    folders_.erase(folder);
    // Every folder below sorts between "folder/" and "folder0", '0' following '/'.
    folders_.erase(folders_.lower_bound(folder + "/"), folders_.lower_bound(folder + "0"));
}

ListingResult ViewTree::List(const std::string& mount_path, bool fresh) {
    struct stat info {};
    if (::stat(source_.c_str(), &info) != 0) {
        return {ENOENT, nullptr};
    }
    const bool source_is_folder = S_ISDIR(info.st_mode);
    if (!source_is_folder && mount_path != "/") {
        return {ENOENT, nullptr};
    }
    const std::string folder = mount_path == "/" ? source_ : source_ + mount_path;
    if (folder == mount_point_) {
        return {ENOENT, nullptr};
    }
    std::shared_ptr<const CheckedFiles> known;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const FolderState& state = folders_[folder];
        if (!fresh && state.listing &&
            std::chrono::steady_clock::now() - state.listing->listed < kListingLifetime) {
            return {0, state.listing};
        }
        known = state.checked;
    }
    if (!known) {
        known = std::make_shared<const CheckedFiles>();
    }

    // The folder is read with the lock let go: a read that is slow, or that waits for this
    // very mount, holds up nothing else.
    auto checked = std::make_shared<CheckedFiles>();
    auto listing = std::make_shared<FolderListing>();
    std::vector<std::string> notices;
    int error = 0;
    if (source_is_folder) {
        error = ReadFolder(folder, *known, *checked, *listing, notices);
    } else {
        const std::string name = FileName(source_);
        const auto found = known->find(name);
        CheckedFile file = Check(name, source_, info,
                                 found == known->end() ? nullptr : &found->second, notices, error);
        if (error == 0 && file.status == DRM_OK) {
            listing->entries.push_back(file.view);
            listing->by_name.emplace(file.view.name, 0);
        }
        (*checked)[name] = std::move(file);
    }
    listing->listed = std::chrono::steady_clock::now();

    std::vector<std::pair<std::string, std::string>> told;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error != 0) {
            if (error == ENOENT) {
                ForgetFolder(folder);
            }
            return {error, nullptr};
        }
        FolderState& state = folders_[folder];
        // A file is named once: not again when another listing of the folder, which ran at the
        // same time, has named it already.
        for (const std::string& name : notices) {
            const CheckedFile& file = checked->at(name);
            if (state.checked) {
                const auto other = state.checked->find(name);
                if (other != state.checked->end() && SameFile(other->second, file)) {
                    continue;
                }
            }
            told.emplace_back(file.view.source_path, file.reason);
        }
        state.checked = std::move(checked);
        state.listing = listing;
        // Folders that are gone from this one are forgotten, with all below them.
        if (source_is_folder) {
            std::set<std::string> present;
            for (const ViewEntry& entry : listing->entries) {
                if (entry.is_directory) {
                    present.insert(entry.source_path);
                }
            }
            const std::string prefix = folder + "/";
            std::set<std::string> gone;
            for (auto it = folders_.lower_bound(prefix);
                 it != folders_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
                std::string child = it->first.substr(
                    0, std::min(it->first.find('/', prefix.size()), it->first.size()));
                if (present.count(child) == 0) {
                    gone.insert(std::move(child));
                }
            }
            for (const std::string& child : gone) {
                ForgetFolder(child);
            }
        }
    }
    for (const auto& [path, reason] : told) {
        notice_(path, reason);
    }
    return {0, listing};
}

EntryResult ViewTree::Find(const std::string& mount_path) {
    if (mount_path == "/") {
        struct stat info {};
        if (::stat(source_.c_str(), &info) != 0) {
            return {ENOENT, {}};
        }
        return {0, ViewEntry{"/", source_, true, 0, info.st_mtim.tv_sec}};
    }
    const std::size_t slash = mount_path.rfind('/');
    const std::string parent = slash == 0 ? "/" : mount_path.substr(0, slash);
    const ListingResult result = List(parent, /*fresh=*/false);
    if (result.error != 0) {
        return {result.error, {}};
    }
    const auto found = result.listing->by_name.find(mount_path.substr(slash + 1));
    if (found == result.listing->by_name.end()) {
        return {ENOENT, {}};
    }
    return {0, result.listing->entries[found->second]};
}

DRMStatus ViewTree::OpenView(const ViewEntry& entry, RandomAccessReader& reader,
                             int& errno_value) const {
    errno_value = 0;
    const DRMStatus status = reader.Open(entry.source_path, keys_);
    if (status == DRM_ERROR_INVALIDFILE) {
        errno_value = errno;
    }
    return status;
}

PasswordFit ViewTree::CheckPassword() {
    bool containers = false;
    std::deque<std::string> pending = {"/"};
    while (!pending.empty()) {
        const std::string mount_path = std::move(pending.front());
        pending.pop_front();
        const ListingResult result = List(mount_path);
        if (result.error != 0) {
            continue;
        }
        for (const ViewEntry& entry : result.listing->entries) {
            if (!entry.is_directory) {
                return PasswordFit::kOpensSome;
            }
            pending.push_back((mount_path == "/" ? "" : mount_path) + "/" + entry.name);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const FolderState& state = folders_[mount_path == "/" ? source_ : source_ + mount_path];
        if (state.checked) {
            for (const auto& [name, file] : *state.checked) {
                containers = containers || file.status == DRM_ERROR_INVALIDPASSWORD;
            }
        }
    }
    return containers ? PasswordFit::kOpensNone : PasswordFit::kNoContainers;
}

}  // namespace qmv
