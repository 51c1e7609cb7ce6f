/*
 * Checks how a path is split into directory, file and extension by text alone, and how a name is
 * altered so that Windows takes it for a plain file name. Both tests run a table of literals, and
 * no file needs to exist.
 */
#include "platform/path_parts.h"

#include <gtest/gtest.h>

namespace qmv {
namespace {

TEST(PathPartsTest, SplitsOnEitherSeparator) {
    // The directory keeps its last separator, and a dot counts only after it, so "disk.2\clip" has
    // no extension. Enclosing quotes are dropped.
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

// A stored name that would leave the folder on Windows, or name a device there, is made the name
// of a file in the folder.
TEST(PathPartsTest, WindowsFileNamesStayInTheirFolder) {
    // A device name counts in any case and before the first dot, but "COM10" and "CONSOLE" are
    // longer names and stay. "CON:" becomes "CON_", which is no device any more and needs no
    // leading underscore.
    struct {
        const char* name;
        const char* file;
    } const cases[] = {
        {"clip.avi", "clip.avi"},
        {"C:clip.avi", "C_clip.avi"},
        {"clip.avi:stream", "clip.avi_stream"},
        {"C:", "C_"},
        {"CON", "_CON"},
        {"nul.avi", "_nul.avi"},
        {"Aux .tar.gz", "_Aux .tar.gz"},
        {"CON:", "CON_"},
        {"conin$", "_conin$"},
        {"COM1", "_COM1"},
        {"lpt9.mp3", "_lpt9.mp3"},
        {"COM\xC2\xB9", "_COM\xC2\xB9"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"CONSOLE.avi", "CONSOLE.avi"},
        {"a.CON", "a.CON"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::WindowsFileName(c.name), c.file) << c.name;
    }
}

}  // namespace
}  // namespace qmv
