#define FUSE_USE_VERSION 312
#include "mount/view_file_system.h"

#include <fuse.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "mount/read_ahead.h"

namespace qmv {
namespace {

// The views open in the mount, by the handle that the kernel gives back with each read. Kept
// here rather than in the handle itself, so that views whose release never arrives (the mount
// ended first) are closed with the file system.
class OpenViews {
public:
    std::uint64_t Add(std::shared_ptr<ReadAhead> view) {
        std::lock_guard<std::mutex> lock(lock_);
        views_.emplace(next_, std::move(view));
        return next_++;
    }
    std::shared_ptr<ReadAhead> Get(std::uint64_t handle) {
        std::lock_guard<std::mutex> lock(lock_);
        auto found = views_.find(handle);
        return found == views_.end() ? nullptr : found->second;
    }
    void Remove(std::uint64_t handle) {
        std::shared_ptr<ReadAhead> view;  // let go of after the lock: it waits for its worker
        std::unique_lock<std::mutex> lock(lock_);
        auto found = views_.find(handle);
        if (found == views_.end()) {
            return;
        }
        view = std::move(found->second);
        views_.erase(found);
        const bool last = views_.empty();
        lock.unlock();
        view.reset();
        // The heap keeps what reads freed for the next reads (see kKeptHeapBytes); once no view
        // is open, it goes back to the system, so that many views open at once do not leave
        // their buffers' memory behind.
        if (last) {
            malloc_trim(0);
        }
    }

private:
    std::mutex lock_;
    std::uint64_t next_ = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<ReadAhead>> views_;
};

// Buffers up to this size come from the heap rather than from mappings of their own, and this
// much freed heap is kept for the next reads.
constexpr int kHeapBufferBytes = 4 << 20;
constexpr int kKeptHeapBytes = 64 << 20;

struct MountState {
    ViewTree& tree;
    OpenViews views;
};

MountState& State() {
    return *static_cast<MountState*>(fuse_get_context()->private_data);
}

ViewTree& Tree() {
    return State().tree;
}

void FillStat(const ViewEntry& entry, struct stat* info) {
    *info = {};
    info->st_mode = entry.is_directory ? S_IFDIR | 0500 : S_IFREG | 0400;
    info->st_nlink = entry.is_directory ? 2 : 1;
    info->st_uid = ::getuid();
    info->st_gid = ::getgid();
    info->st_size = entry.size;
    // Each read is one round trip to this process: programs that size their reads by the
    // preferred block size (cat, cp, stdio) then ask for 1 MiB at a time, the most one request
    // carries.
    info->st_blksize = 1 << 20;
    info->st_blocks = (entry.size + 511) / 512;
    info->st_mtim.tv_sec = entry.time;
    info->st_ctim.tv_sec = entry.time;
    info->st_atim.tv_sec = entry.time;
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
    // Reads go straight from the deciphering into the reader's buffer: plain bytes never stay
    // in the page cache, and a whole-file read takes far less processor time than through it.
    // The price: views cannot be mapped into memory (mmap).
    config->direct_io = 1;
    config->kernel_cache = 0;
    // Nothing is cached for names that are missing now but may appear with the next listing.
    config->negative_timeout = 0;
    config->use_ino = 0;
    connection->want &= ~static_cast<unsigned>(FUSE_CAP_WRITEBACK_CACHE);
    return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* info, fuse_file_info*) {
    const EntryResult found = Tree().Find(path);
    if (found.error != 0) {
        return -found.error;
    }
    FillStat(found.entry, info);
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    const ListingResult result = Tree().List(path);
    if (result.error != 0) {
        return -result.error;
    }
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const ViewEntry& entry : result.listing->entries) {
        struct stat info {};
        FillStat(entry, &info);
        if (fill(buffer, entry.name.c_str(), &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    if ((file->flags & O_ACCMODE) != O_RDONLY || (file->flags & O_TRUNC) != 0) {
        return -EROFS;
    }
    const EntryResult found = Tree().Find(path);
    if (found.error != 0) {
        return -found.error;
    }
    if (found.entry.is_directory) {
        return -EISDIR;
    }
    // The container is opened for as long as its view is open, and its header checked again:
    // it may have changed since it was listed.
    auto reader = std::make_shared<RandomAccessReader>();
    int error = 0;
    const DRMStatus status = Tree().OpenView(found.entry, *reader, error);
    if (status == DRM_ERROR_INVALIDFILE && error != 0) {
        return -error;
    }
    if (status != DRM_OK) {
        return status == DRM_ERROR_FAIL ? -ENOMEM : -EIO;
    }
    file->fh = State().views.Add(std::make_shared<ReadAhead>(std::move(reader)));
    return 0;
}

// Hands libfuse the deciphered bytes in a buffer of their own, which it sends and frees: the
// bytes that a read-ahead worker made ready are sent without being copied again.
int ReadBuf(const char*, fuse_bufvec** result, std::size_t size, off_t offset,
            fuse_file_info* file) {
    const std::shared_ptr<ReadAhead> view = State().views.Get(file->fh);
    MallocBytes bytes;
    const std::int64_t got = view ? view->ReadAt(bytes, size, offset) : -1;
    if (got < 0) {
        return -EIO;
    }
    auto* vector = static_cast<fuse_bufvec*>(std::malloc(sizeof(fuse_bufvec)));
    if (vector == nullptr) {
        return -ENOMEM;
    }
    // What FUSE_BUFVEC_INIT gives, written out: the macro is a C compound literal.
    *vector = {};
    vector->count = 1;
    vector->buf[0].size = static_cast<std::size_t>(got);
    vector->buf[0].fd = -1;
    vector->buf[0].mem = bytes.release();
    *result = vector;
    return 0;
}

int Release(const char*, fuse_file_info* file) {
    State().views.Remove(file->fh);
    return 0;
}

int StatFs(const char*, struct statvfs* info) {
    *info = {};
    // The mount holds no blocks of its own: the counts stay 0, so it shows no space, used or
    // free. The block size must still not be 0, as programs divide by it; 64 KiB is a size that
    // such a program can take as its unit for reads without asking for many small ones.
    info->f_bsize = 65536;
    info->f_frsize = 65536;
    info->f_namemax = 255;
    return 0;
}

// libfuse's own messages (why a mount failed, for one) become part of the error text. Its
// serving threads may log too, hence the lock.
std::mutex g_fuse_messages_lock;
std::string g_fuse_messages;

void KeepFuseMessage(fuse_log_level, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::lock_guard<std::mutex> lock(g_fuse_messages_lock);
    g_fuse_messages += text;
}

std::string FuseMessages() {
    std::unique_lock<std::mutex> lock(g_fuse_messages_lock);
    std::string text = g_fuse_messages;
    lock.unlock();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "" : " (" + text + ")";
}

// The device number of the file system mounted on mount_point, as the system's mount table
// gives it; none when it is not there.
std::optional<dev_t> MountedDevice(const std::string& mount_point) {
    std::ifstream table("/proc/self/mountinfo");
    std::optional<dev_t> device;
    std::string line;
    while (std::getline(table, line)) {
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ...; spaces and the like in the mount point are
        // written as a backslash and three octal digits.
        std::istringstream fields(line);
        std::string skip;
        std::string numbers;
        std::string point;
        if (!(fields >> skip >> skip >> numbers >> skip >> point)) {
            continue;
        }
        std::string unescaped;
        for (std::size_t at = 0; at < point.size(); ++at) {
            if (point[at] == '\\' && at + 3 < point.size()) {
                unescaped +=
                    static_cast<char>(std::strtol(point.substr(at + 1, 3).c_str(), nullptr, 8));
                at += 3;
            } else {
                unescaped += point[at];
            }
        }
        unsigned major = 0;
        unsigned minor = 0;
        if (unescaped == mount_point &&
            std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) == 2) {
            device = makedev(major, minor);  // the last mount there is the one on top
        }
    }
    return device;
}

// The signals that end the mount go to libfuse's handlers, which end the serving loop so that
// the mount is taken away cleanly; libfuse installs them only where no handler is set, and
// asking for the password on the terminal set one that ends the process at once.
void EndingSignalsToDefault() {
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

struct FuseArgs {
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    ~FuseArgs() { fuse_opt_free_args(&args); }
};

struct FuseDeleter {
    void operator()(fuse* instance) const { fuse_destroy(instance); }
};

}  // namespace

bool ServeViews(ViewTree& tree, const std::string& mount_point, bool foreground,
                const std::function<void()>& mounted, std::string& error) {
    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read_buf = ReadBuf;
    operations.release = Release;
    operations.statfs = StatFs;

    // Every read hands libfuse a buffer of up to 1 MiB, which it frees once sent. Such buffers
    // would each be a fresh mapping of their own, faulted in page by page; from the heap, kept
    // and not trimmed, the next read takes the memory the last one gave back.
    mallopt(M_MMAP_THRESHOLD, kHeapBufferBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
    // One heap for all threads: the heaps of further threads would each keep that much, which
    // nothing gives back (with many views read at once, about 1 MiB for each), while the one
    // heap gives all it keeps back once the last view closes. Small blocks still come from each
    // thread's own cache, and a large one is taken only once per read.
    mallopt(M_ARENA_MAX, 1);
    fuse_set_log_func(KeepFuseMessage);
    FuseArgs arguments;
    // Read-only for everyone, and without allow_other only the mounting user gets in.
    for (const char* argument :
         {"qmvmount", "-o", "ro,default_permissions,fsname=qmvmount,subtype=qmvmount"}) {
        fuse_opt_add_arg(&arguments.args, argument);
    }
    MountState state{tree, {}};
    std::unique_ptr<fuse, FuseDeleter> instance(
        fuse_new(&arguments.args, &operations, sizeof operations, &state));
    if (!instance) {
        error = "cannot set up the FUSE file system" + FuseMessages();
        return false;
    }
    if (fuse_mount(instance.get(), mount_point.c_str()) != 0) {
        error = "cannot mount on \"" + mount_point + "\": FUSE is not available or not permitted" +
                FuseMessages();
        return false;
    }
    // From now on nothing on the mount's own device is looked at in the source: a name looked
    // up there would wait for this process to answer it.
    if (const std::optional<dev_t> device = MountedDevice(mount_point)) {
        tree.SetMountDevice(*device);
    }
    mounted();
    // The serving threads start after this: the background process is a copy of this one.
    fuse_session* session = fuse_get_session(instance.get());
    bool served = fuse_daemonize(foreground ? 1 : 0) == 0;
    EndingSignalsToDefault();
    served = served && fuse_set_signal_handlers(session) == 0;
    int result = -1;
    if (served) {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_clone_fd(config, 0);
        // A serving thread holds its request for the whole read and deciphering of the range.
        // Up to 16 of them let a few programs read views and list folders at once, while the
        // memory of the requests in hand stays bounded: one reply of at most 1 MiB each.
        fuse_loop_cfg_set_max_threads(config, 16);
        result = fuse_loop_mt(instance.get(), config);
        fuse_loop_cfg_destroy(config);
        fuse_remove_signal_handlers(session);
    }
    fuse_unmount(instance.get());
    // The loop ends with 0 when the mount was taken away and with the signal's number when a
    // signal asked it to end: both are a clean end.
    if (result != 0 && result != SIGINT && result != SIGTERM && result != SIGHUP) {
        error = "serving the mount failed" + FuseMessages();
        return false;
    }
    return true;
}

}  // namespace qmv
