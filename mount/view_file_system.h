// The read-only FUSE file system that shows a ViewTree: folders and views, opened and read by any
// number of readers at once, every read deciphered from the container at its position. Linux-only,
// as the whole of mount/.
#pragma once

#include <functional>
#include <string>

#include "mount/view_tree.h"

namespace qmv {

// Mounts tree on mount_point, readable only by the mounting user, calls mounted, goes to the
// background unless foreground is set (the process that started it ends with 0 once the mount is
// ready) and serves the mount until it is taken away (fusermount3 -u) or SIGINT, SIGTERM or
// SIGHUP arrives; then unmounts. True on a clean end; false, with the reason in error, when it
// cannot mount or serve.
bool ServeViews(ViewTree& tree, const std::string& mount_point, bool foreground,
                const std::function<void()>& mounted, std::string& error);

}  // namespace qmv
