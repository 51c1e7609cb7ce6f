// Where qmvcrypt.exe writes: a decrypt run without "OUT" writes beside its container whatever
// name the container stores (drives, folders with '\' or '/', streams and device names
// included), and an output that is the source by another path or a hard link is refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/named_container.h"
#include "tests/wine/windows_run.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;
using testing::Files;
using testing::ReadWhole;
using testing::RunQmvCrypt;

const std::string kPlain = "the media bytes of a small file";

// A container of kPlain with the password "pw" whose header stores name.
void WriteContainerNamed(const fs::path& path, const std::u16string& name) {
    const std::vector<std::uint8_t> container = testing::ContainerNamed(name, kPlain);
    ASSERT_FALSE(container.empty());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(container.data()),
              static_cast<std::streamsize>(container.size()));
}

TEST(OutputPathsTest, AStoredNameGivesAFileBesideTheContainer) {
    struct {
        std::u16string stored;
        std::string file;
    } const cases[] = {
        {u"clip.avi", "clip.avi"},
        {u"C:clip.avi", "C_clip.avi"},
        {u"C:\\Windows\\clip.avi", "clip.avi"},
        {u"..\\..\\clip.avi", "clip.avi"},
        {u"../up/clip.avi", "clip.avi"},
        {u"\\\\server\\share\\clip.avi", "clip.avi"},
        {u"clip.avi:hidden", "clip.avi_hidden"},
        {u"CON", "_CON"},
        {u"nul.avi", "_nul.avi"},
        {u"D:..\\LPT1", "_LPT1"},
        {u"com3.mp3", "_com3.mp3"},
    };
    testing::WindowsScratch scratch("stored-names");
    // The container once in the folder the run starts in, once in a folder below it.
    for (const std::string folder : {"", "box"}) {
        const fs::path place = scratch.path() / folder;
        for (const auto& c : cases) {
            fs::create_directories(place);
            WriteContainerNamed(place / "movie.qmv", c.stored);
            const std::wstring container = fs::path(folder).append("movie.qmv").wstring();
            const testing::ExeRun run =
                RunQmvCrypt(scratch.path(), container + L" /DECRYPT /PASSWORD pw");
            const std::string where = folder + " " + c.file;
            EXPECT_EQ(run.exit_code, 0u) << where << "\n" << run.out << run.err;
            EXPECT_EQ(ReadWhole(place / c.file), kPlain) << where;
            std::vector<std::string> expected = {c.file, "movie.qmv"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Files(place), expected) << where;
            if (folder == "box") {
                EXPECT_EQ(Files(scratch.path()), std::vector<std::string>{"box"}) << where;
            }
            fs::remove(place / c.file);
            fs::remove(place / "movie.qmv");
        }
    }
}

// The run fails with the usual lines and leaves the source as it was.
TEST(OutputPathsTest, AnOutputThatIsTheSourceByAnotherPathIsRefused) {
    testing::WindowsScratch scratch("same-file");
    const fs::path folder = scratch.path();
    { std::ofstream(folder / "clip.avi", std::ios::binary) << kPlain; }
    ASSERT_TRUE(CreateHardLinkW((folder / "link.avi").wstring().c_str(),
                                (folder / "clip.avi").wstring().c_str(), nullptr));
    const std::string absolute = (folder / "clip.avi").string();
    for (const std::string& out : std::vector<std::string>{
             "clip.avi", "CLIP.AVI", ".\\clip.avi", "./clip.avi",
             "..\\" + folder.filename().string() + "\\clip.avi", absolute, "link.avi"}) {
        const testing::ExeRun run = RunQmvCrypt(
            folder, L"clip.avi /PASSWORD pw /LENGTH 1 /OUT \"" + fs::path(out).wstring() + L"\"");
        EXPECT_EQ(run.exit_code, 1006u) << out;
        EXPECT_EQ(run.out, "\r\n\r\nERROR: failed to encrypt file \"clip.avi\"\r\n") << out;
        EXPECT_EQ(ReadWhole(folder / "clip.avi"), kPlain) << out;
    }

    // A container decrypted onto a hard link of itself.
    ASSERT_EQ(RunQmvCrypt(folder, L"clip.avi /PASSWORD pw /LENGTH 1").exit_code, 0u);
    const std::string container = ReadWhole(folder / "clip.qmv");
    ASSERT_TRUE(CreateHardLinkW((folder / "same.qmv").wstring().c_str(),
                                (folder / "clip.qmv").wstring().c_str(), nullptr));
    const testing::ExeRun run =
        RunQmvCrypt(folder, L"clip.qmv /DECRYPT /PASSWORD pw /OUT same.qmv");
    EXPECT_EQ(run.exit_code, 1006u);
    EXPECT_EQ(run.out, "\r\n\r\nERROR: failed to decrypt file \"clip.qmv\"\r\n");
    EXPECT_EQ(ReadWhole(folder / "clip.qmv"), container);
}

}  // namespace
}  // namespace qmv
