// A new file that stands under a name of its own until it is complete, as every platform must
// provide it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using platform::UnfinishedFile;

// Each test gets a scratch folder of its own, creates an UnfinishedFile in it, and either puts the
// file in place or lets the object be destroyed. The outcome is judged by listing the whole
// folder, so a leftover under any name shows up as an extra entry.
class UnfinishedFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running; with an empty path the names would
    // resolve against the current directory.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    // The names in the scratch folder.
    std::vector<std::string> Names() const {
        // The iterator gives no fixed order, which is harmless while the tests expect at most one
        // name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string Content(const std::string& name) const {
        // A file that cannot be opened also reads as empty.
        const std::vector<std::uint8_t> bytes = testing::ReadWholeFile(dir_ / name);
        return std::string(bytes.begin(), bytes.end());
    }

    static bool IsUnfinishedNameOf(const std::string& name, const std::string& final_name) {
        const std::string mark = ".unfinished-";
        const std::size_t at = name.find(mark);
        // The part before the mark may be a shortened beginning of final_name. For "clip.avi"
        // uncut, at is 8 and the whole name 8 + 12 + 6 = 26 long.
        if (at == std::string::npos || final_name.compare(0, at, name, 0, at) != 0 ||
            name.size() != at + mark.size() + 6) {
            return false;
        }
        for (std::size_t i = at + mark.size(); i < name.size(); ++i) {
            // isalnum is undefined for negative values, which a plain char may hold.
            if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
                return false;
            }
        }
        return true;
    }

    testing::ScratchDir dir_;
};

TEST_F(UnfinishedFileTest, StandsUnderANameOfItsOwnUntilPutInPlace) {
    UnfinishedFile unfinished;
    ASSERT_TRUE(unfinished.Create(dir_ / "clip.avi"));
    EXPECT_TRUE(unfinished.IsCreated());
    ASSERT_TRUE(unfinished.file().Write("data", 4));
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsUnfinishedNameOf(names[0], "clip.avi")) << names[0];

    ASSERT_TRUE(unfinished.PutInPlace(false));
    EXPECT_EQ(Names(), std::vector<std::string>{"clip.avi"});
    EXPECT_EQ(Content("clip.avi"), "data");
}

TEST_F(UnfinishedFileTest, AFileThatAppearedMeanwhileIsReplacedOnlyWhenAsked) {
    for (const bool replace : {false, true}) {
        // Each round starts from "old" again, since the write truncates what stands there.
        testing::WriteWholeFile(dir_ / "out", {'o', 'l', 'd'});
        {
            // The inner scope destroys the object before the folder is listed.
            UnfinishedFile unfinished;
            ASSERT_TRUE(unfinished.Create(dir_ / "out"));
            ASSERT_TRUE(unfinished.file().Write("new", 3));
            EXPECT_EQ(unfinished.PutInPlace(replace), replace) << replace;
        }
        // Either way, nothing but the final name is left.
        EXPECT_EQ(Names(), std::vector<std::string>{"out"}) << replace;
        EXPECT_EQ(Content("out"), replace ? "new" : "old") << replace;
    }
}

TEST_F(UnfinishedFileTest, GoesAwayWhenNeverPutInPlace) {
    {
        UnfinishedFile unfinished;
        ASSERT_TRUE(unfinished.Create(dir_ / "clip.avi"));
        ASSERT_TRUE(unfinished.file().Write("data", 4));
    }
    EXPECT_TRUE(Names().empty());
}

TEST_F(UnfinishedFileTest, ALongNameIsCutToFitAndAFolderPathIsRefused) {
    // 250 characters plus the 18 of mark and ending make 268, past the usual limit of 255 for a
    // file name.
    const std::string long_name(250, 'n');
    UnfinishedFile unfinished;
    ASSERT_TRUE(unfinished.Create(dir_ / long_name));
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsUnfinishedNameOf(names[0], long_name)) << names[0];
    ASSERT_TRUE(unfinished.PutInPlace(false));
    EXPECT_EQ(Names(), std::vector<std::string>{long_name});

    UnfinishedFile folder;
    // The trailing slash leaves no file name to create.
    EXPECT_FALSE(folder.Create(dir_ / "sub/"));
    EXPECT_FALSE(folder.IsCreated());
}

}  // namespace
}  // namespace qmv
