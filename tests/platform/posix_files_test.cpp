// What the POSIX side of the file layer does beyond every platform's part: symbolic links, a
// source open for reading that is opened again for writing, and file modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using platform::File;

TEST(PosixFilesTest, LinksAreFollowedAndADanglingOneStillStands) {
    testing::ScratchDir dir;
    testing::WriteWholeFile(dir / "five", {'a', 'b', 'c', 'd', 'e'});
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    std::filesystem::create_symlink(dir / "five", dir / "link");
    EXPECT_EQ(platform::QueryFileSize(dir / "link"), 5);
    EXPECT_TRUE(platform::PathExists(dir / "link"));
    EXPECT_TRUE(platform::IsRegularFile(dir / "link"));
    EXPECT_EQ(platform::QueryFileSize(dir / "dangling"), platform::kNoSuchFile);
    EXPECT_TRUE(platform::PathExists(dir / "dangling"));
    EXPECT_FALSE(platform::IsRegularFile(dir / "dangling"));
}

// Files open for reading are not shared against writers here: the same file opens for writing
// and is known again.
TEST(PosixFilesTest, AFileOpenForReadingOpensForWritingAsTheSameFile) {
    testing::ScratchDir dir;
    testing::WriteWholeFile(dir / "five", {'a', 'b', 'c', 'd', 'e'});
    const File five = File::OpenForReading(dir / "five");
    EXPECT_TRUE(five.IsSameFile(File::OpenExistingForWriting(dir / "five")));
}

TEST(PosixFilesTest, AnUnfinishedFileTakesThePermissionsOfTheFileItReplaces) {
    namespace fs = std::filesystem;
    testing::ScratchDir dir;
    testing::WriteWholeFile(dir / "out", {'o'});
    fs::permissions(dir / "out",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const File like = File::OpenForReading(dir / "out");
    platform::UnfinishedFile unfinished;
    ASSERT_TRUE(unfinished.Create(dir / "out", &like));
    ASSERT_TRUE(unfinished.PutInPlace(true));
    EXPECT_EQ(fs::status(dir / "out").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace qmv
