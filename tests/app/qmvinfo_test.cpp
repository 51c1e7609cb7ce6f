// qmvinfo end to end, on containers made by the real qmvcrypt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/container_report.h"
#include "container/drm_header.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;

// Runs the built qmvcrypt and qmvinfo as separate processes in a scratch directory and compares
// their exit codes and output with fixed text. Set-up leaves clip.avi and the container made from
// it, clip.qmv, so the fixture's tests start from known header values and add their own files
// beside them. The expected strings repeat those values: a change to the set-up arguments must be
// carried into the tests. The duration test at the end stands apart, calling the formatter
// directly without a process or fixture.
class QmvInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteWholeFile(dir_ / "clip.avi", testing::RandomBytes(1234));
        // No /OUT is given, so the result lands in clip.qmv. The tab in the comment is deliberate:
        // the text form must replace it, the JSON form must keep it. A failure here is fatal, and
        // gtest then skips the test body.
        ASSERT_EQ(Crypt({"clip.avi", "/PASSWORD", "m4ngos", "/LENGTH", "3725", "/TITLE", "Holiday",
                         "/ALBUM", "Summer", "/INTERPRETER", "Band", "/COMMENT", "one\ttwo"}),
                  0);
    }

    // The scratch directory is passed along so that tests can name files relatively. Only the exit
    // code is kept.
    int Crypt(const std::vector<std::string>& args) {
        return testing::RunTool(QMVCRYPT_PATH, args, dir_.path().string()).exit_code;
    }
    testing::ToolResult Info(const std::vector<std::string>& args) {
        return testing::RunTool(QMVINFO_PATH, args, dir_.path().string());
    }

    testing::ScratchDir dir_;
};

TEST_F(QmvInfoTest, ShowsTheHeaderFieldsAndChecksThePassword) {
    testing::ToolResult result = Info({"clip.qmv", "--password", "m4ngos"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // The comparison stops right after "Created:", since the time that follows differs from run to
    // run. The length is 1 * 3600 + 2 * 60 + 5 = 3725 seconds.
    const std::string expected_start =
        "clip.qmv\n"
        "  File name:    clip.avi\n"
        "  Title:        Holiday\n"
        "  Album:        Summer\n"
        "  Interpreter:  Band\n"
        "  Comment:      one?two\n"
        "  Media length: 3725 s (1:02:05)\n"
        "  Created:      ";
    EXPECT_EQ(result.out.substr(0, expected_start.size()), expected_start);
    // One search string spans four lines, so their order and adjacency are checked too, wherever
    // the block starts.
    EXPECT_NE(
        result.out.find("  Version:      100\n  Payload:      1234 bytes\n  Cover:        none\n"
                        "  Password:     opens the container\n"),
        std::string::npos)
        << result.out;

    // Taken before the failing run, to compare the container byte for byte afterwards.
    const std::vector<std::uint8_t> container = testing::ReadWholeFile(dir_ / "clip.qmv");
    // Also covers the "--name=value" spelling; the run above passes the value as a separate word.
    // A wrong password still yields the report on standard output, besides the error and exit code
    // 1.
    result = Info({"clip.qmv", "--password=wrong"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("  Password:     does not open the container\n"), std::string::npos);
    EXPECT_EQ(result.err, "qmvinfo: clip.qmv: the password does not open this container\n");
    // Looking inside writes nothing: no new file, the container as it was.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"clip.avi", "clip.qmv"}));
    EXPECT_EQ(testing::ReadWholeFile(dir_ / "clip.qmv"), container);
}

TEST_F(QmvInfoTest, TheCoverNeverOverwritesTheContainer) {
    fs::copy_file(QMV_SOURCE_DIR "/tests/fuzz/corpus/cover_image_fuzz/rgb.png", dir_ / "c.png");
    ASSERT_EQ(Crypt({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/COVER", "c.png", "/OUT",
                     "covered.qmv"}),
              0);
    // A hard link is a second name for the same file, which comparing path texts cannot reveal.
    // The loop thus covers the same spelling, another spelling and another name.
    fs::create_hard_link(dir_ / "covered.qmv", dir_ / "linked.qmv");
    const std::vector<std::uint8_t> container = testing::ReadWholeFile(dir_ / "covered.qmv");
    for (const char* target : {"covered.qmv", "./covered.qmv", "linked.qmv"}) {
        const testing::ToolResult result = Info({"--cover", target, "covered.qmv"});
        EXPECT_EQ(result.exit_code, 1) << target;
        EXPECT_EQ(result.err, std::string("qmvinfo: ") + target +
                                  ": is the container itself; not overwritten\n");
        EXPECT_EQ(testing::ReadWholeFile(dir_ / "covered.qmv"), container) << target;
    }
    // Any other path gets the cover as a PNG file.
    const testing::ToolResult result = Info({"--cover", "out.png", "covered.qmv"});
    EXPECT_EQ(result.exit_code, 0);
    const std::vector<std::uint8_t> png = testing::ReadWholeFile(dir_ / "out.png");
    // Guards the iterator arithmetic below. A PNG signature is eight bytes long, with the letters
    // at offsets 1 to 3.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

TEST_F(QmvInfoTest, JsonGivesOneObjectPerFile) {
    fs::create_directory(dir_ / "folder");
    std::vector<std::uint8_t> container = testing::ReadWholeFile(dir_ / "clip.qmv");
    // 1000 bytes end inside the header, which gives the "header is incomplete" error expected
    // below.
    container.resize(1000);
    testing::WriteWholeFile(dir_ / "cut.qmv", container);

    // One good container and four inputs that fail in different ways: a failure must not stop the
    // files after it, yet it makes the whole run exit with 1.
    testing::ToolResult result = Info({"--json", "clip.qmv", "clip.avi", "missing.qmv", "folder",
                                       "cut.qmv", "--password", "m4ngos"});
    EXPECT_EQ(result.exit_code, 1);
    std::vector<nlohmann::json> objects;
    std::size_t start = 0;
    // Takes one line per pass and parses it alone, so an object spread over several lines would
    // fail. Text after the last newline is not collected, so an unterminated last object would
    // leave the count short.
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        objects.push_back(nlohmann::json::parse(result.out.substr(start, end - start)));
    }
    // Fatal, because the checks below index objects 0 to 4.
    ASSERT_EQ(objects.size(), 5u);
    const nlohmann::json& clip = objects[0];
    EXPECT_EQ(clip["file_name"], "clip.avi");
    EXPECT_EQ(clip["title"], "Holiday");
    EXPECT_EQ(clip["comment"], "one\ttwo");
    EXPECT_EQ(clip["media_length"], 3725);
    EXPECT_EQ(clip["media_length_hms"], "1:02:05");
    EXPECT_EQ(clip["version"], 100);
    EXPECT_EQ(clip["payload_size"], 1234);
    EXPECT_EQ(clip["cover"], false);
    EXPECT_EQ(clip["password_opens"], true);
    EXPECT_EQ(clip["file_id"].get<std::string>().size(), 16u);
    EXPECT_EQ(objects[1]["error"], "is not a qmv container");
    EXPECT_EQ(objects[2]["error"], "cannot be opened: No such file or directory");
    EXPECT_EQ(objects[3]["error"], "is a directory");
    EXPECT_EQ(objects[4]["error"], "is a truncated qmv container: its header is incomplete");
    EXPECT_NE(result.err.find("qmvinfo: missing.qmv: cannot be opened"), std::string::npos);
}

// Without a password nothing is said of one: no line in the text form, no key in the JSON form,
// and the run succeeds.
TEST_F(QmvInfoTest, WithoutAPasswordNothingIsSaidOfOne) {
    for (const bool json : {false, true}) {
        std::vector<std::string> arguments{"clip.qmv"};
        if (json) {
            arguments.insert(arguments.begin(), "--json");
        }
        const testing::ToolResult result = Info(arguments);
        EXPECT_EQ(result.exit_code, 0) << json;
        EXPECT_EQ(result.err, "") << json;
        // Proves that a report was printed; empty output would otherwise satisfy the two absence
        // checks below.
        EXPECT_NE(result.out.find("clip.avi"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Password"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("password_opens"), std::string::npos) << result.out;
    }
}

// Control characters of stored texts and of file names never reach a terminal raw: the JSON form
// escapes all of them (C0, DEL and the C1 controls), and messages show them as '?'.
TEST_F(QmvInfoTest, ControlCharactersAreEscapedOrReplaced) {
    // The literals are split because a hex escape swallows every hex digit after it: unsplit,
    // "\x07c" would be one escape. The bytes C2 9B are U+009B in UTF-8, a C1 control.
    ASSERT_EQ(
        Crypt({"clip.avi", "/PASSWORD", "m4ngos", "/OUT", "controls.qmv", "/LENGTH", "1", "/TITLE",
               "a\x1b]0;b\x07"
               "c",
               "/ALBUM",
               "d\x7f"
               "e",
               "/COMMENT",
               "f\xc2\x9b"
               "2Jg\xc2\xa0h"}),
        0);
    testing::ToolResult result = Info({"--json", "controls.qmv"});
    EXPECT_EQ(result.exit_code, 0);
    // Searches the raw output, since parsing would undo the escapes and hide a control character
    // printed as it is.
    EXPECT_NE(result.out.find(R"("title":"a\u001b]0;b\u0007c","album":"d\u007fe")"),
              std::string::npos)
        << result.out;
    // U+00A0 is no control character: it stays as it is.
    EXPECT_NE(result.out.find("\"comment\":\"f\\u009b2Jg\xc2\xa0h\""), std::string::npos)
        << result.out;
    // Parsing must give back the stored texts exactly, so escaping loses nothing.
    const nlohmann::json object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object["album"],
              "d\x7f"
              "e");
    EXPECT_EQ(object["comment"],
              "f\xc2\x9b"
              "2Jg\xc2\xa0h");

    const std::string name = "x\x1b]0;title\x07\x1b[2J\xc2\x9b.qmv";
    testing::WriteWholeFile(dir_ / name, testing::RandomBytes(10));
    result = Info({name});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "qmvinfo: x?]0;title??[2J?.qmv: is not a qmv container\n");
    // The name belongs to a regular file, so a path below it cannot be opened and the message has
    // to print the name.
    result = Info({"--password-file", name + "/missing", "clip.qmv"});
    EXPECT_EQ(result.err,
              "qmvinfo: Password file \"x?]0;title??[2J?.qmv/missing\" cannot be read.\n");
}

TEST_F(QmvInfoTest, UsageErrorsAndHelp) {
    // Exit code 2 marks a wrong command line, 1 a failure with the container. err_start is
    // compared as a prefix, so an empty one leaves standard error unchecked.
    struct {
        std::vector<std::string> args;
        int exit_code;
        const char* err_start;
    } const cases[] = {
        {{}, 2, "qmvinfo: no container given\n"},
        {{"--frobnicate", "clip.qmv"}, 2, "qmvinfo: unknown option '--frobnicate'\n"},
        {{"clip.qmv", "--password"}, 2, "qmvinfo: option '--password' needs a value\n"},
        {{"--password-file"}, 2, "qmvinfo: option '--password-file' needs a value\n"},
        // An option's name is read whole: a longer word is no option of qmvinfo's.
        {{"--coverage", "a.png", "clip.qmv"}, 2, "qmvinfo: unknown option '--coverage'\n"},
        {{"--json=1", "clip.qmv"}, 2, "qmvinfo: unknown option '--json=1'\nTry 'qmvinfo --help'"},
        {{"--cover", "a.png", "clip.qmv", "clip.qmv"}, 2, "qmvinfo: '--cover' takes exactly one"},
        {{"--cover", "a.png", "clip.qmv"}, 1, "qmvinfo: clip.qmv: no cover is stored\n"},
        {{"--cover", "clip.qmv", "clip.qmv"}, 1, "qmvinfo: clip.qmv: no cover is stored\n"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    };
    for (const auto& c : cases) {
        const testing::ToolResult result = Info(c.args);
        // The first case has no arguments, so args[0] must not be read for it.
        EXPECT_EQ(result.exit_code, c.exit_code) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(result.err.substr(0, std::strlen(c.err_start)), c.err_start);
    }
    EXPECT_EQ(Info({"--help"}).out.substr(0, 16), "Usage: qmvinfo [");
    EXPECT_EQ(Info({"--version"}).out, "qmvinfo " QMV_PROJECT_VERSION "\n");
    // Several cases above name a.png as the cover target; none of them may have created it.
    EXPECT_FALSE(fs::exists(dir_ / "a.png"));
}

TEST(FormatDurationTest, HoursMinutesSeconds) {
    EXPECT_EQ(FormatDuration(0), "0:00:00");
    EXPECT_EQ(FormatDuration(3725), "1:02:05");
    // Hours do not roll over into days: 360000 / 3600 = 100.
    EXPECT_EQ(FormatDuration(360000), "100:00:00");
    EXPECT_EQ(FormatDuration(-61), "-0:01:01");
    // The magnitude, 2^63, does not fit in int64_t, so plain negation would overflow.
    // 9223372036854775808 s is 2562047788015215 h with 1808 s left, which is 30:08.
    EXPECT_EQ(FormatDuration(INT64_MIN), "-2562047788015215:30:08");
}

}  // namespace
}  // namespace qmv
