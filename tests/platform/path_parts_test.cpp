#include "platform/path_parts.h"

#include <gtest/gtest.h>

namespace qmv {
namespace {

TEST(PathPartsTest, SplitsOnEitherSeparator) {
    struct {
        const char* path;
        const char* directory;
        const char* file;
        const char* extension;
    } const cases[] = {
        {"C:\\media\\clip.avi", "C:\\media\\", "clip.avi", "avi"},
        {"/home/u/clip.tar.gz", "/home/u/", "clip.tar.gz", "gz"},
        {"clip", "", "clip", ""},
        {"C:\\disk.2\\clip", "C:\\disk.2\\", "clip", ""},
        {"dir/", "dir/", "", ""},
        {"\"C:\\a b\\c.avi\"", "C:\\a b\\", "c.avi", "avi"},
        {"a|b\\c.avi", "", "c.avi", "avi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DirectoryPart(c.path), c.directory) << c.path;
        EXPECT_EQ(platform::FilePart(c.path), c.file) << c.path;
        EXPECT_EQ(platform::ExtensionPart(c.path), c.extension) << c.path;
    }
}

}  // namespace
}  // namespace qmv
