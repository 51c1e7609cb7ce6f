// The tree of decrypted views that the mount shows: the source's folders mirrored, and in each
// the containers that the password opens under their view names.
//
// A folder is read afresh at each listing, so that containers added while mounted appear; a
// lookup by name uses the folder's last listing while it is younger than kListingLifetime. What a
// container's header says is kept as long as the file keeps its identity, size and time, so a
// container is read once, not at every listing; no container stays open for a listing, only for
// an open view. Nothing is read from the source while the tree's lock is held, and nothing is
// read through the mount itself: a symbolic link to a folder is left out, and a link that leads
// into the mount is not followed.
//
// Linux-only, as the whole of mount/: the tree walks the source with the system's own calls
// (stat, readdir, readlink) and knows files again by their device and inode numbers, so it does
// not go through the platform layer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "container/random_access_reader.h"

namespace qmv {

// How long a lookup trusts a folder's last listing.
inline constexpr std::chrono::seconds kListingLifetime{1};

struct ViewEntry {
    std::string name;         // the name in the mount
    std::string source_path;  // the folder or container it comes from, without symbolic links
    bool is_directory = false;
    std::int64_t size = 0;  // the payload's size for a view
    std::time_t time = 0;   // the container's creation date, or the folder's modification time
};

// A folder's entries: its folders first, then its views.
struct FolderListing {
    std::vector<ViewEntry> entries;
    std::unordered_map<std::string, std::size_t> by_name;  // index into entries
    std::chrono::steady_clock::time_point listed;
};

// A listing, or the errno value that says why there is none (ENOENT: no such folder).
struct ListingResult {
    int error = 0;
    std::shared_ptr<const FolderListing> listing;
};

// An entry, or the errno value that says why there is none.
struct EntryResult {
    int error = 0;
    ViewEntry entry;
};

// Whether the password opens anything in the source.
enum class PasswordFit { kOpensSome, kOpensNone, kNoContainers };

// Told once about each file that is left out, with the path and the reason.
using LeftOutNotice = std::function<void(const std::string& path, const std::string& reason)>;

class ViewTree {
public:
    // source is one container or a folder of them, without symbolic links; keys open them. The
    // folder mount_point is never listed, nor anything on the mount's device once it is known.
    ViewTree(std::string source, std::string mount_point, std::shared_ptr<const PasswordKeys> keys,
             LeftOutNotice notice);

    // The device of the mount, once mounted: nothing on it is looked at. Called before the mount
    // is served, as it takes no lock.
    void SetMountDevice(dev_t device);

    // The folder at mount_path ("/" or "/a/b"), read afresh, or the last listing when it is
    // younger than kListingLifetime and fresh is not set.
    ListingResult List(const std::string& mount_path, bool fresh = true);
    // The entry at mount_path, "/" being the root folder.
    EntryResult Find(const std::string& mount_path);
    // Opens the container of a view for reading: DRM_OK, else why not (errno_value then tells
    // a read failure's cause).
    DRMStatus OpenView(const ViewEntry& entry, RandomAccessReader& reader, int& errno_value) const;

    // Looks through the folders, the top one first, until a container opens: whether one does,
    // none of those found does, or there are none.
    PasswordFit CheckPassword();

private:
    // What was found in a file, kept as long as the file keeps its identity, size and time.
    struct CheckedFile {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t mtime_ns = 0;
        DRMStatus status = DRM_ERROR_FAIL;
        std::string reason;  // why it is left out; empty for a view
        ViewEntry view;      // its name is the view name before clashes are numbered
    };
    using CheckedFiles = std::map<std::string, CheckedFile>;  // by the file's name in its folder
    struct FolderState {
        std::shared_ptr<const CheckedFiles> checked;
        std::shared_ptr<const FolderListing> listing;
    };

    // Reads folder: its listing and what was found in its files, or an errno value.
    int ReadFolder(const std::string& folder, const CheckedFiles& known, CheckedFiles& checked,
                   FolderListing& listing, std::vector<std::string>& notices) const;
    // A file as info shows it: its identity, size and time, with nothing found in it yet.
    static CheckedFile IdentityOf(const struct stat& info);
    // The same file unchanged: the same identity, size and time.
    static bool SameIdentity(const CheckedFile& a, const CheckedFile& b);
    // The same file unchanged, and left out for the same reason (if at all).
    static bool SameFile(const CheckedFile& a, const CheckedFile& b);
    // What the file name at path with info holds: what was found before when it is the same
    // file, else what its header says (and name goes to notices when it is left out); error is
    // an errno value when the process is short of files or memory to look.
    CheckedFile Check(const std::string& name, const std::string& path, const struct stat& info,
                      const CheckedFile* before, std::vector<std::string>& notices,
                      int& error) const;
    // Follows the symbolic links of path as the system would, one step at a time, stopping
    // before anything on the mount: 0 with info of where it leads and resolved its path without
    // links, or an errno value (ELOOP when it leads into the mount).
    int ResolveOutsideMount(const std::string& path, std::string& resolved,
                            struct stat& info) const;
    bool OnMount(const struct stat& info) const;
    // Forgets folder and every folder below it whose listing is kept.
    void ForgetFolder(const std::string& folder);
    ListingResult ListSourceFile();

    const std::string source_;
    const std::string mount_point_;
    const std::shared_ptr<const PasswordKeys> keys_;
    const LeftOutNotice notice_;
    dev_t mount_device_ = 0;
    bool mounted_ = false;
    std::mutex mutex_;
    // By source folder path.
    std::map<std::string, FolderState> folders_;
};

// The moment a container's creation date stands for: the date value is the local wall-clock time
// counted as if it were UTC, so it is read back in the local time zone.
std::time_t TimeFromDateValue(std::int32_t date_value);

}  // namespace qmv
