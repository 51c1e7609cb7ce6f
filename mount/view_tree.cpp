#include "mount/view_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "container/drm_header.h"
#include "container/header_reader.h"
#include "mount/view_names.h"

namespace qmv {
namespace {

std::int64_t ModificationNanoseconds(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::string LeftOutReason(DRMStatus status) {
    switch (status) {
        case DRM_ERROR_INVALDHEADER:
            return "not a qmv container";
        case DRM_ERROR_INVALIDPASSWORD:
            return "the password does not open it, or its header is damaged";
        case DRM_ERROR_INVALIDFILE:
            return "cannot be read";
        default:
            return "cannot be opened: out of memory";
    }
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names in folder, sorted, without "." and "..".
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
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

ViewTree::ViewTree(std::string source, std::string excluded,
                   std::shared_ptr<const PasswordKeys> keys, LeftOutNotice notice)
    : source_(std::move(source)),
      excluded_(std::move(excluded)),
      keys_(std::move(keys)),
      notice_(std::move(notice)) {}

std::shared_ptr<const RandomAccessReader> ViewTree::Check(
    const std::string& path, const struct stat& info, std::map<std::string, CheckedFile>& checked) {
    const std::string name = FileName(path);
    auto known = checked.find(name);
    if (known != checked.end() && known->second.device == info.st_dev &&
        known->second.inode == info.st_ino && known->second.size == info.st_size &&
        known->second.mtime_ns == ModificationNanoseconds(info)) {
        return known->second.reader;
    }
    CheckedFile file{info.st_dev, info.st_ino, info.st_size, ModificationNanoseconds(info), {}};
    auto reader = std::make_shared<RandomAccessReader>();
    const DRMStatus status = reader->Open(path, keys_);
    if (status == DRM_OK) {
        file.reader = std::move(reader);
    } else {
        notice_(path, IsHeaderCutShort(status, info.st_size) ? std::string(kHeaderCutShortText)
                                                             : LeftOutReason(status));
    }
    checked[name] = file;
    return file.reader;
}

std::vector<ViewEntry> ViewTree::ListSourceFolder(const std::string& folder) {
    std::map<std::string, CheckedFile>& checked = checked_[folder];
    std::map<std::string, CheckedFile> still_there;
    std::vector<ViewEntry> folders;
    std::vector<ViewEntry> views;
    for (const std::string& name : FolderNames(folder)) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (path == excluded_ || ::stat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            folders.push_back({name, path, true, 0, info.st_mtim.tv_sec, nullptr});
        } else if (S_ISREG(info.st_mode)) {
            std::shared_ptr<const RandomAccessReader> reader = Check(path, info, checked);
            still_there[name] = checked[name];
            if (reader) {
                views.push_back({ViewName(reader->Fields().file_name, name), path, false,
                                 reader->PayloadSize(),
                                 TimeFromDateValue(reader->Fields().creation_date), reader});
            }
        }
    }
    // Files gone from the folder are forgotten, and their containers closed once no reader of
    // the mount holds them any more.
    checked = std::move(still_there);

    // Folders keep their names; views give way to them and to each other in the order of their
    // containers' names.
    std::set<std::string> taken;
    for (const ViewEntry& entry : folders) {
        taken.insert(entry.name);
    }
    for (ViewEntry& entry : views) {
        entry.name = UniqueViewName(entry.name, taken);
    }
    folders.insert(folders.end(), views.begin(), views.end());
    return folders;
}

std::vector<ViewEntry> ViewTree::ListSourceFile() {
    struct stat info {};
    std::map<std::string, CheckedFile>& checked = checked_[source_];
    if (::stat(source_.c_str(), &info) != 0) {
        checked.clear();
        return {};
    }
    std::shared_ptr<const RandomAccessReader> reader = Check(source_, info, checked);
    if (!reader) {
        return {};
    }
    return {{ViewName(reader->Fields().file_name, FileName(source_)), source_, false,
             reader->PayloadSize(), TimeFromDateValue(reader->Fields().creation_date), reader}};
}

std::optional<std::vector<ViewEntry>> ViewTree::List(const std::string& mount_path) {
    struct stat info {};
    if (::stat(source_.c_str(), &info) != 0) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!S_ISDIR(info.st_mode)) {
        if (mount_path != "/") {
            return std::nullopt;
        }
        return ListSourceFile();
    }
    const std::string folder = mount_path == "/" ? source_ : source_ + mount_path;
    if (folder == excluded_ || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return ListSourceFolder(folder);
}

std::optional<ViewEntry> ViewTree::Find(const std::string& mount_path) {
    if (mount_path == "/") {
        struct stat info {};
        if (::stat(source_.c_str(), &info) != 0) {
            return std::nullopt;
        }
        return ViewEntry{"/", source_, true, 0, info.st_mtim.tv_sec, nullptr};
    }
    const std::size_t slash = mount_path.rfind('/');
    const std::string parent = slash == 0 ? "/" : mount_path.substr(0, slash);
    std::optional<std::vector<ViewEntry>> entries = List(parent);
    if (!entries) {
        return std::nullopt;
    }
    const std::string name = mount_path.substr(slash + 1);
    for (ViewEntry& entry : *entries) {
        if (entry.name == name) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

}  // namespace qmv
