// Files as every platform must provide them: what stands under a path, and open files that read,
// write and seek whole buffers and know one another again.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using platform::File;

// GoogleTest builds a new fixture for each test, so every test starts with its own five-byte file
// and empty folder, and may overwrite or add files without disturbing the others.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_FALSE(dir_.path().empty());
        testing::WriteWholeFile(dir_ / "five", {'a', 'b', 'c', 'd', 'e'});
        std::filesystem::create_directory(dir_ / "folder");
    }

    // Reads from the current position and moves it on, so successive calls continue through the
    // file. The result is cut to the bytes that came; a failed read gives an empty string, just as
    // the end of the file does.
    std::string Text(File& file, std::size_t count) {
        std::string text(count, '\0');
        const std::int64_t got = file.Read(text.data(), count);
        text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return text;
    }

    testing::ScratchDir dir_;
};

TEST_F(FilesTest, QueriesTellWhatStandsUnderAPath) {
    // The size column also carries kPathIsFolder and kNoSuchFile, by which a single query tells a
    // folder and a missing path from a real size. The empty path counts as missing.
    struct {
        std::string path;
        std::int64_t size;
        bool exists;
        bool regular;
    } const cases[] = {
        {dir_ / "five", 5, true, true},
        {dir_ / "folder", platform::kPathIsFolder, true, false},
        {dir_ / "missing", platform::kNoSuchFile, false, false},
        {"", platform::kNoSuchFile, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::QueryFileSize(c.path), c.size) << c.path;
        EXPECT_EQ(platform::PathExists(c.path), c.exists) << c.path;
        EXPECT_EQ(platform::IsRegularFile(c.path), c.regular) << c.path;
        EXPECT_FALSE(platform::IsNamedFifo(c.path)) << c.path;
    }
}

TEST_F(FilesTest, AFailedOpenGivesAClosedFileWithItsErrorCode) {
    const File missing = File::OpenForReading(dir_ / "missing");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(platform::IsNoSuchFileError(missing.OpenError()));
    EXPECT_FALSE(platform::ErrorText(missing.OpenError()).empty());

    const File not_created = File::OpenExistingForWriting(dir_ / "missing");
    EXPECT_FALSE(not_created.IsOpen());
    EXPECT_TRUE(platform::IsNoSuchFileError(not_created.OpenError()));
    // Opening for writing must not leave a new file behind when there was none.
    EXPECT_FALSE(platform::PathExists(dir_ / "missing"));

    EXPECT_FALSE(File::OpenRegularFile(dir_ / "folder").IsOpen());
    EXPECT_FALSE(File::OpenRegularFile(dir_ / "missing").IsOpen());

    File opened = File::OpenRegularFile(dir_ / "five");
    EXPECT_TRUE(opened.IsOpen());
    EXPECT_EQ(opened.OpenError(), 0);
    EXPECT_TRUE(opened.Close());
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_TRUE(opened.Close());  // a closed file closes again without complaint
}

TEST_F(FilesTest, ReadsWritesAndSeeksWithinTheFile) {
    {
        // The file goes from "abcde" to "ABcde"; the write at offset 4 then replaces 'e' and runs
        // past the old end, which gives "ABcdEFG", 7 bytes.
        File out = File::OpenExistingForWriting(dir_ / "five");
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(out.Write("AB", 2));
        ASSERT_TRUE(out.Seek(4));
        ASSERT_TRUE(out.Write("EFG", 3));
        EXPECT_TRUE(out.Sync());
        EXPECT_TRUE(out.Close());
    }
    File in = File::OpenForReading(dir_ / "five");
    ASSERT_TRUE(in.IsOpen());
    EXPECT_TRUE(in.HasKnownSize());
    EXPECT_EQ(in.Size(), 7);
    EXPECT_EQ(Text(in, 3), "ABc");
    char at[4] = {};
    // Four bytes are asked for at offset 5 of 7, so two come back.
    EXPECT_EQ(in.ReadAt(at, sizeof at, 5), 2);  // fewer only at the end
    EXPECT_EQ(std::string(at, 2), "FG");
    EXPECT_EQ(Text(in, 10), "dEFG");  // ReadAt left the position where it was
    EXPECT_EQ(Text(in, 10), "");
    ASSERT_TRUE(in.Seek(1));
    EXPECT_EQ(Text(in, 2), "Bc");
}

TEST_F(FilesTest, SameFileWhateverPathLedToIt) {
    // A hard link is a second name for one file, while "other" holds equal bytes in a file of its
    // own: neither the path nor the content may decide the answer.
    std::filesystem::create_hard_link(dir_ / "five", dir_ / "also five");
    testing::WriteWholeFile(dir_ / "other", {'a', 'b', 'c', 'd', 'e'});
    const File five = File::OpenForReading(dir_ / "five");
    const File closed;
    EXPECT_TRUE(five.IsSameFile(File::OpenForReading(dir_ / "also five")));
    EXPECT_FALSE(five.IsSameFile(File::OpenForReading(dir_ / "other")));
    // A closed file matches no open one, whichever side it is on.
    EXPECT_FALSE(five.IsSameFile(closed));
    EXPECT_FALSE(closed.IsSameFile(five));
}

TEST_F(FilesTest, AMovedFileStaysOpenInItsNewPlace) {
    File first = File::OpenForReading(dir_ / "five");
    File second(std::move(first));
    EXPECT_FALSE(first.IsOpen());  // the moved-from file is closed
    ASSERT_TRUE(second.IsOpen());
    // Leaves the position at 2, which the last read of this test relies on: had third kept its own
    // file, opened at the start, it would give "abcde" and not "cde".
    EXPECT_EQ(Text(second, 2), "ab");

    File third = File::OpenForReading(dir_ / "five");  // closed by the assignment
    third = std::move(second);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(Text(third, 10), "cde");  // the same open file, at the same position
}

}  // namespace
}  // namespace qmv
