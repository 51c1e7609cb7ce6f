// What the Windows side of the file layer does beyond every platform's part: a file open for
// reading is shared with readers only, so that it cannot be written meanwhile, by any path.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using platform::File;

TEST(WindowsFilesTest, AFileOpenForReadingCannotBeOpenedForWritingByAnyPath) {
    testing::ScratchDir dir;
    testing::WriteWholeFile(dir / "five", {'a', 'b', 'c', 'd', 'e'});
    std::filesystem::create_hard_link(dir / "five", dir / "also five");
    {
        const File five = File::OpenForReading(dir / "five");
        ASSERT_TRUE(five.IsOpen());
        EXPECT_TRUE(five.IsSameFile(File::OpenForReading(dir / "also five")));
        for (const char* name : {"five", "also five"}) {
            const File writer = File::OpenExistingForWriting(dir / name);
            EXPECT_FALSE(writer.IsOpen()) << name;
            EXPECT_FALSE(platform::IsNoSuchFileError(writer.OpenError())) << name;
        }
    }
    EXPECT_TRUE(File::OpenExistingForWriting(dir / "five").IsOpen());  // once it is closed
}

}  // namespace
}  // namespace qmv
