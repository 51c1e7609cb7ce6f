// Where a run's output goes and what it may overwrite, end to end through the real qmvcrypt: a
// name stored in a container never replaces a file and never carries a control character out; a
// failed output says why on standard error; "/OUT -" and pipe sources keep the media off disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
using testing::Lines;
using testing::Progress;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class OutputTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (mounted_) {
            ::umount((dir_ / "locked").c_str());
        }
    }

    testing::ToolResult Run(const std::vector<std::string>& args) {
        return testing::RunTool(QMVCRYPT_PATH, args, dir_.path().string());
    }

    // Runs a shell command line in the scratch directory, with $QMVCRYPT naming the tool.
    testing::ToolResult Shell(const std::string& command) {
        return testing::RunTool("/bin/sh", {"-c", "QMVCRYPT='" QMVCRYPT_PATH "'; " + command},
                                dir_.path().string());
    }

    // Writes container, whose header stores stored_name and whose payload is payload, sealed for
    // password "pw".
    void MakeContainer(const std::string& container, const std::u16string& stored_name,
                       const std::string& payload) {
        auto header = AllocateDRMHeader();
        RotationRandom random;
        InitDRMHeader(header.get(), "x.avi", platform::SystemClock(), random);
        for (std::size_t i = 0; i < kFileNameUnits; ++i) {
            StoreLE16(&header->bytes[kFileNameOffset + 2 * i],
                      i < stored_name.size() ? stored_name[i] : 0);
        }
        SetHeaderReservedWords(header.get());
        HeaderSeal(header.get(), "pw");
        WriteWholeFile(dir_ / "payload", {payload.begin(), payload.end()});
        ASSERT_EQ(
            EncryptFile(dir_ / "payload", dir_ / container, "pw", header.get(), random, nullptr),
            PipelineResult::kOk);
        fs::remove(dir_ / "payload");
    }

    // A folder that refuses new files: a read-only file system where this test may mount one
    // (as root, whom permissions do not stop), else a folder without write permission.
    std::string LockedFolderReason() {
        fs::create_directory(dir_ / "locked");
        mounted_ = ::mount("tmpfs", (dir_ / "locked").c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
        if (mounted_) {
            return std::strerror(EROFS);
        }
        ::chmod((dir_ / "locked").c_str(), 0555);
        return std::strerror(EACCES);
    }

    testing::ScratchDir dir_;
    bool mounted_ = false;
};

// Each row runs in the same folder, in order: a container whose stored name is notes.txt beside
// a notes.txt of the user's, a container whose stored name holds an escape sequence, a source
// and the outputs that cannot be written.
TEST_F(OutputTest, StoredNamesNeverReplaceFilesOrInjectControlsAndFailuresSayWhy) {
    MakeContainer("made.qmv", u"notes.txt", "from the container");
    WriteWholeFile(dir_ / "notes.txt", {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'});
    // ESC ] 0 ; title BEL sets a terminal's window title; ESC [ 2 J clears its screen.
    MakeContainer("escape.qmv", u"\x1B]0;owned\x07name\x1B[2J.txt", "escaped");
    WriteWholeFile(dir_ / "clip.avi", testing::RandomBytes(1000));
    fs::create_directory(dir_ / "folder");
    const std::string locked = LockedFolderReason();

    const std::string encrypt_failed =
        Lines({"", "", "ERROR: failed to encrypt file \"clip.avi\""});
    const std::vector<std::string> encrypt = {"clip.avi", "/PASSWORD", "pw",
                                              "/LENGTH",  "1",         "/OUT"};
    struct {
        const char* what;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
        std::string file;  // a file to look at afterwards, and what it must hold
        std::string content;
    } const cases[] = {
        {"a stored name never replaces a file",
         {"made.qmv", "/DECRYPT", "/PASSWORD", "pw"},
         238,
         Lines({"", "ERROR: file \"notes.txt\" already exists."}),
         "",
         "notes.txt",
         "my notes"},
        {"an explicit OUT replaces it",
         {"made.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "notes.txt"},
         0,
         "\r\n" + Progress({"100.0"}) + "\r\n" + Lines({"\"notes.txt\" sucessfully created."}),
         "",
         "notes.txt",
         "from the container"},
        {"control characters in a stored name become '_'",
         {"escape.qmv", "/DECRYPT", "/PASSWORD", "pw"},
         0,
         "\r\n" + Progress({"100.0"}) + "\r\n" +
             Lines({"\"_]0;owned_name_[2J.txt\" sucessfully created."}),
         "",
         "_]0;owned_name_[2J.txt",
         "escaped"},
        {"a missing output folder",
         {encrypt[0], encrypt[1], encrypt[2], encrypt[3], encrypt[4], encrypt[5], "no/clip.qmv"},
         238,
         encrypt_failed,
         "qmvcrypt: cannot create \"no/clip.qmv\": " + std::string(std::strerror(ENOENT)) + "\n",
         "",
         ""},
        {"a read-only output folder",
         {encrypt[0], encrypt[1], encrypt[2], encrypt[3], encrypt[4], encrypt[5],
          "locked/clip.qmv"},
         238,
         encrypt_failed,
         "qmvcrypt: cannot create \"locked/clip.qmv\": " + locked + "\n",
         "",
         ""},
        {"an output that is a folder",
         {encrypt[0], encrypt[1], encrypt[2], encrypt[3], encrypt[4], encrypt[5], "folder"},
         238,
         encrypt_failed,
         "qmvcrypt: cannot create \"folder\": " + std::string(std::strerror(EISDIR)) + "\n",
         "",
         ""},
        {"a full disk",
         {encrypt[0], encrypt[1], encrypt[2], encrypt[3], encrypt[4], encrypt[5], "/dev/full"},
         238,
         encrypt_failed,
         "qmvcrypt: cannot write \"/dev/full\": " + std::string(std::strerror(ENOSPC)) + "\n",
         "",
         ""},
        {"an output that is the source",
         {encrypt[0], encrypt[1], encrypt[2], encrypt[3], encrypt[4], encrypt[5], "./clip.avi"},
         238,
         encrypt_failed,
         "qmvcrypt: cannot create \"./clip.avi\": it is the source file itself\n",
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::ToolResult result = Run(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        for (char byte : result.out) {
            EXPECT_TRUE(byte >= 0x20 || byte == '\r' || byte == '\n') << int{byte};
        }
        if (!c.file.empty()) {
            EXPECT_EQ(Text(ReadWholeFile(dir_ / c.file)), c.content);
        }
    }
    EXPECT_EQ(ReadWholeFile(dir_ / "clip.avi").size(), 1000u);
}

TEST_F(OutputTest, OutMinusWritesTheDataToStandardOutputAndTheLinesToStandardError) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(1000000, 7);
    WriteWholeFile(dir_ / "clip.avi", plain);
    const std::string percent = Progress({"26.2", "52.4", "78.6", "100.0"});

    testing::ToolResult result = Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "-"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "\r\n" + percent + "\r\n" + Lines({"\"-\" sucessfully created."}));
    ASSERT_EQ(result.out.size(), kHeaderSize + plain.size());
    EXPECT_EQ(result.out.substr(0, 4), "XMED");
    WriteWholeFile(dir_ / "clip.qmv", {result.out.begin(), result.out.end()});

    result = Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "-"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "\r\n" + percent + "\r\n" + Lines({"\"-\" sucessfully created."}));
    EXPECT_EQ(result.out, Text(plain));

    // The error lines move too, and a file named "-" is still reached as "./-".
    result = Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "wrong", "/OUT", "-"});
    EXPECT_EQ(result.exit_code, 86);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Lines({"", "ERROR: password is invalid for file \"clip.qmv\"."}));
    result = Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "./-"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(ReadWholeFile(dir_ / "-"), plain);
}

TEST_F(OutputTest, PipeSourcesAreReadOnceToTheirEnd) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(1000000, 9);
    WriteWholeFile(dir_ / "clip.avi", plain);
    // The size of a pipe is not known before its end: progress shows the MiB done.
    const std::string mib = Progress({"0.2", "0.4", "0.7", "0.9"}, " MiB");

    testing::ToolResult result =
        Shell("cat clip.avi | \"$QMVCRYPT\" /dev/stdin /PASSWORD pw /LENGTH 7 /OUT piped.qmv");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "\r\n" + mib + "\r\n" + Lines({"\"piped.qmv\" sucessfully created."}));
    const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "piped.qmv");
    ASSERT_EQ(container.size(), kHeaderSize + plain.size());
    EXPECT_EQ(LoadLE64(&container[kMediaLengthOffset]), 7u);

    result = Shell("cat piped.qmv | \"$QMVCRYPT\" /dev/stdin /DECRYPT /PASSWORD pw /OUT -");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "\r\n" + mib + "\r\n" + Lines({"\"-\" sucessfully created."}));
    EXPECT_EQ(result.out, Text(plain));

    // Without "LENGTH" a pipe is not measured (that would use up its bytes): the length is 0.
    result = Shell(
        "cat clip.avi | \"$QMVCRYPT\" /dev/stdin /PASSWORD pw /OUT - | "
        "\"$QMVCRYPT\" /dev/stdin /DECRYPT /PASSWORD pw /OUT back.avi");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(ReadWholeFile(dir_ / "back.avi"), plain);

    result = Shell("cat piped.qmv | \"$QMVCRYPT\" /dev/stdin /DECRYPT /PASSWORD wrong /OUT -");
    EXPECT_EQ(result.exit_code, 86);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace qmv
