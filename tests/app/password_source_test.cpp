// Password files read as the tools read them: the first line, whatever its line end.
#include "app/password_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

// Just the closing "\n" or "\r\n" goes: "a\rb\r\n" keeps its inner "\r". A NUL byte ends the
// password early, and an empty file still counts as read, with an empty password.
TEST(ReadPasswordFileTest, TakesTheFirstLineWithoutItsLineEnd) {
    // The limit counts the password without its line end, so this length passes with or without
    // "\n"; one byte more is refused, not cut short.
    const std::string longest(kMaxPasswordFileLine, 'x');
    struct {
        std::string content;
        PasswordStatus status;
        std::string password;
    } const cases[] = {
        {"open sesame\n", PasswordStatus::kRead, "open sesame"},
        {"open sesame\r\n", PasswordStatus::kRead, "open sesame"},
        {"open sesame", PasswordStatus::kRead, "open sesame"},
        {"  spaces stay  \nsecond line\n", PasswordStatus::kRead, "  spaces stay  "},
        {"a\rb\r\n", PasswordStatus::kRead, "a\rb"},
        {std::string("cut\0here\n", 9), PasswordStatus::kRead, "cut"},
        {"", PasswordStatus::kRead, ""},
        {"\r\n", PasswordStatus::kRead, ""},
        {longest, PasswordStatus::kRead, longest},
        {longest + "\n", PasswordStatus::kRead, longest},
        {longest + "x", PasswordStatus::kFileUnreadable, ""},
    };
    testing::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 20));
        testing::WriteWholeFile(dir / "pw", {c.content.begin(), c.content.end()});
        // Starts non-empty so that the rows expecting "" prove the call clears old contents, even
        // when it fails.
        std::string password = "left over";
        EXPECT_EQ(ReadPasswordFile(dir / "pw", password), c.status);
        EXPECT_EQ(password, c.password);
    }
}

// On Linux a folder can be opened for reading and fails only at the read, so it is tested apart
// from a missing path.
TEST(ReadPasswordFileTest, AMissingFileOrAFolderCannotBeRead) {
    testing::ScratchDir dir;
    std::string password = "left over";
    EXPECT_EQ(ReadPasswordFile(dir / "missing", password), PasswordStatus::kFileUnreadable);
    EXPECT_EQ(password, "");
    EXPECT_EQ(ReadPasswordFile(dir.path().string(), password), PasswordStatus::kFileUnreadable);
    EXPECT_EQ(PasswordFailureText(PasswordStatus::kFileUnreadable, "a b"),
              "Password file \"a b\" cannot be read.");
}

}  // namespace
}  // namespace qmv
