// The tree of decrypted views that the mount shows: the source's folders mirrored, and in each
// the containers that the password opens under their view names. Listed afresh each time, so
// containers added while mounted appear; each container is opened and checked once as long as
// it stays unchanged.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "container/random_access_reader.h"

namespace qmv {

struct ViewEntry {
    std::string name;         // the name in the mount
    std::string source_path;  // the folder or container it comes from
    bool is_directory = false;
    std::int64_t size = 0;  // the payload's size for a view
    std::time_t time = 0;   // the container's creation date, or the folder's modification time
    std::shared_ptr<const RandomAccessReader> reader;  // for a view
};

// Told once about each file that is left out, with the path and the reason.
using LeftOutNotice = std::function<void(const std::string& path, const std::string& reason)>;

class ViewTree {
public:
    // source is one container or a folder of them; keys open them. The folder excluded (the mount
    // point, when it lies inside the source) is never listed.
    ViewTree(std::string source, std::string excluded, std::shared_ptr<const PasswordKeys> keys,
             LeftOutNotice notice);

    // The entries of the folder at mount_path ("/" or "/a/b"); none when there is no such folder.
    std::optional<std::vector<ViewEntry>> List(const std::string& mount_path);
    // The entry at mount_path, "/" being the root folder.
    std::optional<ViewEntry> Find(const std::string& mount_path);

private:
    // What was found in a file, kept as long as the file keeps its identity, size and time.
    struct CheckedFile {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t mtime_ns = 0;
        std::shared_ptr<const RandomAccessReader> reader;  // null when left out
    };

    std::vector<ViewEntry> ListSourceFolder(const std::string& folder);
    std::vector<ViewEntry> ListSourceFile();
    std::shared_ptr<const RandomAccessReader> Check(const std::string& path,
                                                    const struct stat& info,
                                                    std::map<std::string, CheckedFile>& checked);

    const std::string source_;
    const std::string excluded_;
    const std::shared_ptr<const PasswordKeys> keys_;
    const LeftOutNotice notice_;
    std::mutex mutex_;
    // Per source folder: its files by name as last checked.
    std::map<std::string, std::map<std::string, CheckedFile>> checked_;
};

// The moment a container's creation date stands for: the date value is the local wall-clock time
// counted as if it were UTC, so it is read back in the local time zone.
std::time_t TimeFromDateValue(std::int32_t date_value);

}  // namespace qmv
