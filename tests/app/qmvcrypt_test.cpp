// The qmvcrypt tool end to end: the real binary in a scratch directory, checked by its exact
// output bytes, its exit status and the files it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "container/drm_header.h"
#include "container/file_pipeline.h"
#include "container/header_reader.h"
#include "tests/support/named_container.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/system_calls.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::Progress;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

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

// The help text's title names the version that the project sets, which qmvinfo --version and the
// Debian package show too.
TEST_F(QmvCryptTest, HelpTextNamesTheProjectVersion) {
    const std::string help = Run({"/HELP"}).out;
    EXPECT_EQ(help.substr(0, help.find('\n') + 1),
              Lines({"QMV container file encryptor/decryptor (Version " QMV_PROJECT_VERSION ")"}));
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
    WriteWholeFile(path, testing::ContainerNamed(file_name));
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
    fs::copy_file(QMV_SOURCE_DIR "/tests/media/fixtures/tone.wav", dir_ / "tone.wav");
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

// Starts qmvcrypt in dir with standard input from input_fd and waits for it for at most a
// minute; a run that takes longer is killed and counts as hung (exit code -SIGKILL).
testing::ToolResult RunWithInput(const std::vector<std::string>& args, const std::string& dir,
                                 int input_fd) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(input_fd, STDIN_FILENO);
        ::close(out[0]);
        testing::ExecTool(QMVCRYPT_PATH, args, dir);
    }
    ::close(out[1]);
    for (int waited = 0; waited < 600; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            testing::ToolResult result;
            result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            result.out = testing::ReadAll(out[0]);
            ::close(out[0]);
            return result;
        }
        ::usleep(100 * 1000);
    }
    ::kill(child, SIGKILL);
    return testing::FinishTool(child, out[0]);
}

// A pipe or a FIFO can be read only once: the run does not probe it (the length is 0 unless
// "LENGTH" gives one), does not wait for it to be opened twice, and the container holds every
// byte.
TEST_F(QmvCryptTest, APipeOrFifoSourceIsNotProbedAndTheRunEnds) {
    const std::vector<std::uint8_t> bytes = testing::RandomBytes(100000, 7);
    // A reader that stops early must not end the test process.
    const auto old_handler = ::signal(SIGPIPE, SIG_IGN);
    struct Case {
        bool fifo;
        const char* length;  // "LENGTH" value, or null
        std::int64_t stored;
    } const cases[] = {
        {true, nullptr, 0}, {true, "42", 42}, {false, nullptr, 0}, {false, "42", 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fifo ? "FIFO" : "pipe") + (c.length ? " with LENGTH" : ""));
        const std::string fifo = dir_ / "source.fifo";
        std::vector<std::string> args = {c.fifo ? "source.fifo" : "/dev/stdin", "/PASSWORD", "pw",
                                         "/OUT", "out.qmv"};
        if (c.length != nullptr) {
            args.insert(args.end(), {"/LENGTH", c.length});
        }
        testing::ToolResult result;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // The writer waits until the run opens the FIFO, writes everything and closes it.
            std::thread writer([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
                    ::close(fd);
                }
            });
            const int null_input = ::open("/dev/null", O_RDONLY);
            result = RunWithInput(args, dir_.path().string(), null_input);
            ::close(null_input);
            if (result.exit_code < 0) {
                // The hung run is gone: a reader that comes and goes lets the writer finish.
                ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
            }
            writer.join();
            ::unlink(fifo.c_str());
        } else {
            int input[2];
            // Close-on-exec: the run must not inherit the write end, or it never sees the end.
            ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
            std::thread writer([&] {
                [[maybe_unused]] const ssize_t n = ::write(input[1], bytes.data(), bytes.size());
                ::close(input[1]);
            });
            result = RunWithInput(args, dir_.path().string(), input[0]);
            ::close(input[0]);
            writer.join();
        }
        ASSERT_EQ(result.exit_code, 0) << "the run hung or failed";
        const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "out.qmv");
        ASSERT_GE(container.size(), kHeaderSize);
        EXPECT_EQ(static_cast<std::int64_t>(LoadLE64(&container[kMediaLengthOffset])), c.stored);
        ASSERT_EQ(Run({"out.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "back.bin"}).exit_code, 0);
        EXPECT_EQ(ReadWholeFile(dir_ / "back.bin"), bytes);
    }
    ::signal(SIGPIPE, old_handler);
}

// The four texts and the cover flag a container holds.
struct StoredTags {
    std::string title, album, interpreter, comment;
    bool cover = false;
    bool operator==(const StoredTags&) const = default;
};

void PrintTo(const StoredTags& t, std::ostream* out) {
    *out << "{" << t.title << " | " << t.album << " | " << t.interpreter << " | " << t.comment
         << " | cover " << t.cover << "}";
}

StoredTags ReadStoredTags(const std::vector<std::uint8_t>& container) {
    ZeroedPtr<DRMHeader> header = AllocateDRMHeader();
    if (!header || container.size() < kHeaderSize) {
        return {};
    }
    std::copy_n(container.begin(), kHeaderSize, header->bytes.begin());
    return {GetHeaderText(*header, kTitleOffset, kShortTextUnits),
            GetHeaderText(*header, kAlbumOffset, kShortTextUnits),
            GetHeaderText(*header, kInterpreterOffset, kShortTextUnits),
            GetHeaderText(*header, kCommentOffset, kCommentUnits),
            LoadLE32(&container[kCoverPresentOffset]) != 0 &&
                LoadLE32(&container[kCoverTagOffset]) == kCoverTag};
}

// "TAGS" fills the texts and the cover from the media's own tags, converted and cut as the
// command line's texts are; without it, or where the command line gives a value, nothing changes.
TEST_F(QmvCryptTest, TagsFillWhatTheCommandLineLeavesOpen) {
    const std::string fixtures = QMV_SOURCE_DIR "/tests/media/fixtures/";
    const StoredTags none;
    struct {
        const char* file;
        std::vector<std::string> options;
        StoredTags stored;
        std::int64_t length;
    } const cases[] = {
        {"tags.mp3",
         {"/TAGS"},
         {"Tide Pool ♪ MP3", "Field Recordings", "Ana Ruiz", "recorded at dawn", true},
         1},
        // The title's last character (two UTF-16 units) does not fit whole and is left out.
        {"tags.flac",
         {"/TAGS"},
         {"Tide Pool FLAC at low tide ok ", "Field Recordings", "Ana Ruiz", "recorded at dawn",
          true},
         1},
        {"tags.m4a",
         {"/TAGS"},
         {"Tide Pool M4A", "Field Recordings", "Ana Ruiz", "recorded at dawn", true},
         1},
        {"tags.ogg",
         {"/TAGS"},
         {"Tide Pool Ogg", "Field Recordings", "Ana Ruiz", "recorded at dawn", false},
         1},
        {"tags.mka",
         {"/TAGS"},
         {"Tide Pool MKA", "Field Recordings", "Ana Ruiz", "recorded at dawn", true},
         1},
        {"tone.wav", {"/TAGS"}, none, 12},
        {"tags.mp3", {}, none, 1},
        // What the command line gives wins, the cover included; a length given is not measured.
        {"tags.mp3",
         {"/TAGS", "/TITLE", "Given", "/COMMENT", "mine", "/LENGTH", "7"},
         {"Given", "Field Recordings", "Ana Ruiz", "mine", true},
         7},
        {"tags.mp3",
         {"-tags", "/COVER", "no cover.png", "/INTERPRETER", "Someone"},
         {"Tide Pool ♪ MP3", "Field Recordings", "Someone", "recorded at dawn", false},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.options.size()) + " options");
        fs::copy_file(fixtures + c.file, dir_ / c.file, fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {c.file, "/PASSWORD", "pw", "/OUT", "out.qmv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testing::ToolResult result = Run(args);
        ASSERT_EQ(result.exit_code, 0) << result.out;
        const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "out.qmv");
        EXPECT_EQ(ReadStoredTags(container), c.stored);
        ASSERT_GE(container.size(), kHeaderSize);
        EXPECT_EQ(static_cast<std::int64_t>(LoadLE64(&container[kMediaLengthOffset])), c.length);
    }
}

// A tag's text is stored exactly as the same text given on the command line.
TEST_F(QmvCryptTest, TagTextsAreStoredAsCommandLineTexts) {
    fs::copy_file(QMV_SOURCE_DIR "/tests/media/fixtures/tags.flac", dir_ / "tags.flac");
    ASSERT_EQ(Run({"tags.flac", "/PASSWORD", "pw", "/OUT", "tags.qmv", "/TAGS"}).exit_code, 0);
    ASSERT_EQ(Run({"tags.flac", "/PASSWORD", "pw", "/OUT", "given.qmv", "/TITLE",
                   "Tide Pool FLAC at low tide ok 🌊", "/ALBUM", "Field Recordings", "/INTERPRETER",
                   "Ana Ruiz", "/COMMENT", "recorded at dawn"})
                  .exit_code,
              0);
    const std::vector<std::uint8_t> tags = ReadWholeFile(dir_ / "tags.qmv");
    const std::vector<std::uint8_t> given = ReadWholeFile(dir_ / "given.qmv");
    ASSERT_GE(tags.size(), kHeaderSize);
    ASSERT_GE(given.size(), kHeaderSize);
    const auto field = [](const std::vector<std::uint8_t>& c, std::size_t from, std::size_t to) {
        return std::vector<std::uint8_t>(c.begin() + static_cast<std::ptrdiff_t>(from),
                                         c.begin() + static_cast<std::ptrdiff_t>(to));
    };
    EXPECT_EQ(field(tags, kTitleOffset, kCommentOffset + 2 * kCommentUnits),
              field(given, kTitleOffset, kCommentOffset + 2 * kCommentUnits));
}

// An attached picture that no reader can load costs only the cover, with the cover file's warning
// naming the media file.
TEST_F(QmvCryptTest, ADamagedAttachedPictureWarnsAndTheContainerHasNoCover) {
    fs::copy_file(QMV_SOURCE_DIR "/tests/media/fixtures/damaged_picture.mp3",
                  dir_ / "damaged picture.mp3");
    const std::size_t size = fs::file_size(dir_ / "damaged picture.mp3");
    const testing::ToolResult result =
        Run({"damaged picture.mp3", "/PASSWORD", "pw", "/TAGS", "/LENGTH", "1"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, Lines({"", "WARN: Cannot load cover file \"damaged picture.mp3\""}) +
                              Progress({"100.0"}) + "\r\n" +
                              Lines({"\"damaged picture.qmv\" sucessfully created."}));
    const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "damaged picture.qmv");
    ASSERT_EQ(container.size(), kHeaderSize + size);
    EXPECT_EQ(ReadStoredTags(container), (StoredTags{"Tide Pool ♪ MP3", "Field Recordings",
                                                     "Ana Ruiz", "recorded at dawn", false}));
    EXPECT_EQ(LoadLE32(&container[kCoverTagOffset]), 0u);
}

// Of several attached pictures, the first front cover that loads is the cover, without a warning:
// a damaged picture or a back cover before it does not stand in its way. Each file's good front
// cover is the picture of tags.mp3.
TEST_F(QmvCryptTest, OfSeveralPicturesTheFirstThatLoadsIsTheCover) {
    const auto cover_of = [this](const std::string& stem, const std::string& extension) {
        const std::string file = stem + extension;
        fs::copy_file(QMV_SOURCE_DIR "/tests/media/fixtures/" + file, dir_ / file);
        const testing::ToolResult result = Run({file, "/PASSWORD", "pw", "/TAGS", "/LENGTH", "1"});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, "\r\n" + Progress({"100.0"}) + "\r\n" +
                                  Lines({"\"" + stem + ".qmv\" sucessfully created."}));
        const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / (stem + ".qmv"));
        return container.size() >= kHeaderSize
                   ? std::vector<std::uint8_t>(container.begin() + kCoverPresentOffset,
                                               container.begin() + kSealOffset)
                   : std::vector<std::uint8_t>();
    };
    const std::vector<std::uint8_t> cover = cover_of("tags", ".mp3");
    ASSERT_EQ(cover.size(), kSealOffset - kCoverPresentOffset);
    ASSERT_EQ(LoadLE32(&cover[kCoverTagOffset - kCoverPresentOffset]), kCoverTag);
    for (const auto& [stem, extension] :
         {std::pair{"damaged_first_picture", ".mp3"}, std::pair{"back_cover_first", ".mp3"},
          std::pair{"damaged_first_attachment", ".mka"}}) {
        SCOPED_TRACE(stem);
        EXPECT_TRUE(cover_of(stem, extension) == cover);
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
