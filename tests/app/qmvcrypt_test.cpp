// The qmvcrypt tool end to end: the real binary in a scratch directory, checked by its exact
// output bytes, its exit status and the files it leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "container/drm_header.h"
#include "container/file_pipeline.h"
#include "container/header_seal.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// The progress texts of a payload of size bytes, as a redirected run writes them.
std::string Progress(std::initializer_list<const char*> shown) {
    std::string text;
    for (const char* percent : shown) {
        text += std::string("\rProgress: ") + percent + "%          ";
    }
    return text;
}

class QmvCryptTest : public ::testing::Test {
protected:
    testing::ToolResult Run(const std::vector<std::string>& args) {
        return testing::RunTool(QMVCRYPT_PATH, args, dir_.path().string());
    }

    std::vector<std::uint8_t> MakeFile(const std::string& name, std::size_t size) {
        std::vector<std::uint8_t> bytes = testing::RandomBytes(size, static_cast<unsigned>(size));
        WriteWholeFile(dir_ / name, bytes);
        return bytes;
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::ScratchDir dir_;
};

// The help text's exact bytes are the expected output of the command-line case tests/cli/help.sh;
// every way of asking for it shows the same.
TEST_F(QmvCryptTest, ShowsTheHelpText) {
    const std::vector<std::uint8_t> expected =
        ReadWholeFile(QMV_SOURCE_DIR "/tests/cli/help.sh.stdout");
    ASSERT_FALSE(expected.empty());
    const std::string help(expected.begin(), expected.end());
    MakeFile("clip.avi", 10);
    const std::vector<std::string> cases[] = {
        {}, {"/HELP"}, {"clip.avi", "-help"}, {"clip.avi", "\\Help", "/DECRYPT"}, {"", "  "}};
    for (const auto& args : cases) {
        const testing::ToolResult result = Run(args);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, help);
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"clip.avi"});
}

// The checks before anything is written are the command-line case
// tests/cli/checks_before_anything_is_written.sh.

TEST_F(QmvCryptTest, EncryptsAndDecryptsWithExactConsoleOutput) {
    const std::vector<std::uint8_t> plain = MakeFile("clip.avi", 1000000);
    testing::ToolResult result =
        Run({"clip.avi", "/PASSWORD", "m4ngos", "/LENGTH", "300", "/TITLE", "Holiday"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "\r\n" + Progress({"26.2", "52.4", "78.6", "100.0"}) + "\r\n" +
                              Lines({"\"clip.qmv\" sucessfully created."}));
    const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "clip.qmv");
    ASSERT_EQ(container.size(), kHeaderSize + plain.size());
    EXPECT_EQ(LoadLE64(&container[kMediaLengthOffset]), 300u);
    EXPECT_EQ(LoadLE32(&container[kReservedAOffset]), 1u);
    EXPECT_EQ(container[kTitleOffset], 'H');

    fs::remove(dir_ / "clip.avi");
    result = Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "m4ngos"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "\r\n" + Progress({"26.2", "52.4", "78.6", "100.0"}) + "\r\n" +
                              Lines({"\"clip.avi\" sucessfully created."}));
    EXPECT_EQ(ReadWholeFile(dir_ / "clip.avi"), plain);

    result = Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "M4ngos", "/OUT", "other.avi"});
    EXPECT_EQ(result.exit_code, 86);
    EXPECT_EQ(result.out, Lines({"", "ERROR: password is invalid for file \"clip.qmv\"."}));
    EXPECT_FALSE(fs::exists(dir_ / "other.avi"));

    result = Run({"clip.avi", "/DECRYPT", "/PASSWORD", "m4ngos", "/OUT", "other.avi"});
    EXPECT_EQ(result.exit_code, 238);
    EXPECT_EQ(result.out, Lines({"", "ERROR: file \"clip.avi\" has an invalid header."}));
    EXPECT_FALSE(fs::exists(dir_ / "other.avi"));
}

TEST_F(QmvCryptTest, ProgressOfSmallPayloads) {
    struct {
        std::size_t size;
        std::string progress;
    } const cases[] = {{0, Progress({"NaN"})}, {262141, Progress({"100.0", "100.0"})}};
    for (const auto& c : cases) {
        MakeFile("clip.avi", c.size);
        testing::ToolResult result = Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out,
                  "\r\n" + c.progress + "\r\n" + Lines({"\"clip.qmv\" sucessfully created."}));
        result = Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "back.avi"});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out,
                  "\r\n" + c.progress + "\r\n" + Lines({"\"back.avi\" sucessfully created."}));
        EXPECT_EQ(fs::file_size(dir_ / "back.avi"), c.size);
    }
}

TEST_F(QmvCryptTest, EmptyAndSpacePasswordsWithAllowNoPassword) {
    const std::vector<std::uint8_t> plain = MakeFile("clip.avi", 100);
    struct {
        std::vector<std::string> encrypt;
        std::vector<std::string> opens;
        std::vector<std::string> refuses;
    } const cases[] = {
        {{"/ALLOWNOPASSWORD"}, {}, {"/PASSWORD", " "}},
        {{"/ALLOWNOPASSWORD", "/PASSWORD", "  "}, {"/PASSWORD", "  "}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"clip.avi", "/LENGTH", "1"};
        args.insert(args.end(), c.encrypt.begin(), c.encrypt.end());
        ASSERT_EQ(Run(args).exit_code, 0);
        std::vector<std::string> opens = {"clip.qmv", "/DECRYPT", "/OUT", "back.avi"};
        opens.insert(opens.end(), c.opens.begin(), c.opens.end());
        EXPECT_EQ(Run(opens).exit_code, 0);
        EXPECT_EQ(ReadWholeFile(dir_ / "back.avi"), plain);
        std::vector<std::string> refuses = {"clip.qmv", "/DECRYPT", "/OUT", "back.avi"};
        refuses.insert(refuses.end(), c.refuses.begin(), c.refuses.end());
        if (c.refuses.empty()) {
            refuses.insert(refuses.end(), {"/PASSWORD", ""});
        }
        EXPECT_EQ(Run(refuses).exit_code, 86);
    }
}

// A container whose header stores file_name as its FileName, sealed for password "pw".
void WriteContainerNamed(const std::string& path, const std::u16string& file_name) {
    auto header = AllocateDRMHeader();
    RotationRandom random;
    InitDRMHeader(header.get(), "x.avi", platform::SystemClock(), random);
    for (std::size_t i = 0; i < kFileNameUnits; ++i) {
        StoreLE16(&header->bytes[kFileNameOffset + 2 * i], i < file_name.size() ? file_name[i] : 0);
    }
    SetHeaderReservedWords(header.get());
    HeaderSeal(header.get(), "pw");
    WriteWholeFile(path, std::vector<std::uint8_t>(header->bytes.begin(), header->bytes.end()));
}

TEST_F(QmvCryptTest, DecryptWritesBesideTheContainerUnderTheStoredName) {
    fs::create_directories(dir_ / "sub/deeper");
    WriteContainerNamed(dir_ / "sub/movie.qmv", u"..\\..\\clip.avi");
    testing::ToolResult result = Run({"/DECRYPT", "sub/movie.qmv", "/PASSWORD", "pw"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "\r\n" + Progress({"NaN"}) + "\r\n" +
                              Lines({"\"sub/clip.avi\" sucessfully created."}));
    EXPECT_TRUE(fs::exists(dir_ / "sub/clip.avi"));

    WriteContainerNamed(dir_ / "sub/deeper/unnamed.qmv", u"");
    result = Run({"/DECRYPT", "sub/deeper/unnamed.qmv", "/PASSWORD", "pw"});
    EXPECT_EQ(result.exit_code, 238);
    EXPECT_EQ(result.out,
              Lines({"", "", "ERROR: failed to decrypt file \"sub/deeper/unnamed.qmv\""}));

    // A plain encrypt run stores only the file part of its source path.
    MakeFile("sub/deeper/song.mp3", 5);
    ASSERT_EQ(Run({"sub/deeper/song.mp3", "/PASSWORD", "pw", "/LENGTH", "1"}).exit_code, 0);
    fs::rename(dir_ / "sub/deeper/song.qmv", dir_ / "song.qmv");
    result = Run({"/DECRYPT", "song.qmv", "/PASSWORD", "pw"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(fs::exists(dir_ / "song.mp3"));
}

TEST_F(QmvCryptTest, AnOutputThatIsTheSourceFailsAndLeavesItAlone) {
    const std::vector<std::uint8_t> plain = MakeFile("clip.avi", 1000);
    testing::ToolResult result =
        Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "./clip.avi"});
    EXPECT_EQ(result.exit_code, 238);
    EXPECT_EQ(result.out, Lines({"", "", "ERROR: failed to encrypt file \"clip.avi\""}));
    EXPECT_EQ(ReadWholeFile(dir_ / "clip.avi"), plain);

    ASSERT_EQ(Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"}).exit_code, 0);
    const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "clip.qmv");
    result = Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "clip.qmv"});
    EXPECT_EQ(result.exit_code, 238);
    EXPECT_EQ(ReadWholeFile(dir_ / "clip.qmv"), container);
}

TEST_F(QmvCryptTest, TheMediaLengthIsMeasuredUnlessAPositiveOneIsGiven) {
    // A WAV file of 12.5 seconds: measured lengths round half to even.
    fs::copy_file(QMV_SOURCE_DIR "/tests/media_probe/fixtures/tone.wav", dir_ / "tone.wav");
    WriteWholeFile(dir_ / "clip.avi", {'n', 'o', 't', ' ', 'a', 'v', 'i'});
    struct {
        std::vector<std::string> args;
        std::int64_t stored;
    } const cases[] = {
        {{"tone.wav"}, 12},
        {{"tone.wav", "/LENGTH", "0"}, 12},
        {{"tone.wav", "/LENGTH", "-5"}, 12},
        {{"tone.wav", "/LENGTH", "300"}, 300},
        {{"tone.wav", "/LENGTH", "$FF"}, 255},
        {{"clip.avi"}, 0},  // no media: nothing measured, the container is made all the same
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"/PASSWORD", "pw", "/OUT", "out.qmv"});
        ASSERT_EQ(Run(args).exit_code, 0) << c.args.size();
        const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "out.qmv");
        ASSERT_GE(container.size(), kHeaderSize);
        EXPECT_EQ(static_cast<std::int64_t>(LoadLE64(&container[kMediaLengthOffset])), c.stored)
            << c.args.back();
    }
}

TEST_F(QmvCryptTest, MissingCoverWarnsAndTheContainerHasNoCover) {
    MakeFile("clip.avi", 10);
    testing::ToolResult result =
        Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/COVER", "no cover.png"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, Lines({"", "WARN: Cannot load cover file \"no cover.png\""}) +
                              Progress({"100.0"}) + "\r\n" +
                              Lines({"\"clip.qmv\" sucessfully created."}));
    const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "clip.qmv");
    ASSERT_EQ(container.size(), kHeaderSize + 10);
    EXPECT_EQ(LoadLE32(&container[kCoverPresentOffset]), 0u);
    EXPECT_EQ(LoadLE32(&container[kCoverTagOffset]), 0u);
}

// Sets an environment variable for the tools this test starts, and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(QmvCryptTest, NoMemoryForTheHeaderRecordEndsTheRun) {
    // A calloc that fails for allocations of one size only is preloaded into the tool; the
    // sanitizer runtime then no longer comes first, which it is told to accept.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const ScopedEnvironment preload("LD_PRELOAD", FAILING_CALLOC_PATH);
    const ScopedEnvironment sanitizer_options(
        "ASAN_OPTIONS",
        std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0");
    MakeFile("clip.avi", 100);
    struct {
        std::size_t failing_size;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    } const cases[] = {
        // Encrypt: the empty line of the checks, then exit code 14 and nothing more.
        {kHeaderSize, {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"}, 14, Lines({""})},
        // Decrypt: header reading fails without a record.
        {kHeaderSize,
         {"clip.avi", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "x"},
         238,
         Lines({"", "ERROR: failed to decrypt file \"clip.avi\"."})},
        // Another size fails: the run does not notice, so the failure above is the header's.
        {kHeaderSize + 1,
         {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"},
         0,
         "\r\n" + Progress({"100.0"}) + "\r\n" + Lines({"\"clip.qmv\" sucessfully created."})},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment failing("QMV_FAIL_CALLOC_SIZE", std::to_string(c.failing_size));
        const testing::ToolResult result = Run(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.failing_size;
        EXPECT_EQ(result.out, c.out);
        if (c.exit_code != 0) {
            EXPECT_EQ(Files(), std::vector<std::string>{"clip.avi"});
        }
    }
}

}  // namespace
}  // namespace qmv
