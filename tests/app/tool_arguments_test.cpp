// The tools' command line as texts: arguments outside ASCII reach the header, the file names and
// the console lines as the same UTF-8 bytes on every system.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/container_report.h"
#include "container/drm_header.h"
#include "container/password_digest.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

// Runs the real tool to encrypt a random file in a scratch folder, inspects the container's header
// in-process, then decrypts with a second run and compares the bytes. Each stage needs the file
// the previous one left, so a failed run ends the test at once.
TEST(ToolArgumentsTest, TextsOutsideAsciiArriveAsTheirUtf8Bytes) {
    testing::ScratchDir dir;
    const std::string source = "Ünïcødé clip ✓.avi";
    const std::string password = "pässwörd 🔑";
    const std::vector<std::uint8_t> media = testing::RandomBytes(300000);
    testing::WriteWholeFile(dir / source, media);

    // The album ends in a backslash: where arguments travel as one quoted string, it would escape
    // the closing quote unless doubled.
    const testing::ToolResult encrypted = testing::RunTool(
        QMVCRYPT_PATH,
        {source, "/PASSWORD", password, "/TITLE", "Tïtle 🌊", "/ALBUM", "Ålbum \"quoted\" \\ end\\"},
        dir.path().string());
    ASSERT_EQ(encrypted.exit_code, 0) << encrypted.out << encrypted.err;
    const std::string last_lines =
        testing::Lines({"", "\"Ünïcødé clip ✓.qmv\" sucessfully created."});
    // A shorter output would wrap the unsigned subtraction below and make substr throw.
    ASSERT_GE(encrypted.out.size(), last_lines.size());
    EXPECT_EQ(encrypted.out.substr(encrypted.out.size() - last_lines.size()), last_lines);

    DRMHeader header;
    const ContainerReport report =
        InspectContainer(dir / "Ünïcødé clip ✓.qmv", PasswordCheck(password), header);
    ASSERT_EQ(report.error, "");
    // The header keeps the source's name with .avi, although the container itself ends in .qmv.
    EXPECT_EQ(report.fields.file_name, source);
    EXPECT_EQ(report.fields.title, "Tïtle 🌊");
    EXPECT_EQ(report.fields.album, "Ålbum \"quoted\" \\ end\\");
    EXPECT_EQ(report.password, PasswordVerdict::kOpens);

    // The new /OUT name keeps the untouched source from passing as the decrypted result.
    const testing::ToolResult decrypted = testing::RunTool(
        QMVCRYPT_PATH,
        {"Ünïcødé clip ✓.qmv", "/DECRYPT", "/PASSWORD", password, "/OUT", "bäck ✓.avi"},
        dir.path().string());
    ASSERT_EQ(decrypted.exit_code, 0) << decrypted.out << decrypted.err;
    EXPECT_EQ(testing::ReadWholeFile(dir / "bäck ✓.avi"), media);
}

}  // namespace
}  // namespace qmv
