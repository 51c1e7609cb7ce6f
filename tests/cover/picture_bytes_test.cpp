// Picture bytes read at an offset, in memory and from a file alike: the number copied, fewer only
// at the end, and -1 when the file cannot be read.
#include "cover/picture_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

TEST(PictureBytesTest, ReadAtCopiesUpToTheEndInMemoryAndFromAFile) {
    const std::vector<std::uint8_t> six{'a', 'b', 'c', 'd', 'e', 'f'};
    testing::ScratchDir dir;
    testing::WriteWholeFile(dir / "six", six);
    const platform::File file = platform::File::OpenForReading(dir / "six");
    ASSERT_TRUE(file.IsOpen());
    const PictureBytes in_memory(FileBytes(six.data(), six.size()));
    const PictureBytes from_file(file, six.size());
    struct {
        std::uint64_t offset;
        std::size_t count;
        std::string expected;
    } const cases[] = {{0, 4, "abcd"}, {4, 4, "ef"}, {6, 1, ""}, {9, 1, ""}};
    for (const PictureBytes* bytes : {&in_memory, &from_file}) {
        for (const auto& c : cases) {
            std::string out(c.count, '\0');
            const std::int64_t got = bytes->ReadAt(out.data(), c.count, c.offset);
            ASSERT_GE(got, 0) << c.offset;
            out.resize(static_cast<std::size_t>(got));
            EXPECT_EQ(out, c.expected) << c.offset;
        }
    }
}

TEST(PictureBytesTest, AFileThatCannotBeReadGivesMinusOneAndNoHead) {
    testing::ScratchDir dir;
    testing::WriteWholeFile(dir / "written", {'a', 'b', 'c', 'd', 'e'});
    // A file open for writing only: none of its bytes can be read.
    const platform::File written = platform::File::OpenExistingForWriting(dir / "written");
    ASSERT_TRUE(written.IsOpen());
    const PictureBytes bytes(written, 16);
    char out[4];
    EXPECT_EQ(bytes.ReadAt(out, sizeof out, 0), -1);
    EXPECT_TRUE(bytes.Head().empty());
}

}  // namespace
}  // namespace qmv
