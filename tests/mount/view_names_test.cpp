/*
 * Checks how a stored name, or failing that its container's name, becomes the file name of a view,
 * and how repeated names are told apart. The first test runs separate cases through ViewName; the
 * second passes names in order to UniqueViewName with a shared TakenNames, so results there depend
 * on the steps before.
 */
#include "mount/view_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qmv {
namespace {

TEST(ViewNamesTest, StoredNamesBecomeSafeFileNames) {
    struct Case {
        std::string stored;
        std::string container;
        std::string view;
    };
    const std::string e_acute = "\xC3\xA9";
    std::string accented;
    // 200 two-byte characters make 400 bytes. ".mkv" leaves 251 of the 255 for the stem, an odd
    // number that would split a character, so 250 bytes are kept.
    for (int i = 0; i < 200; ++i) {
        accented += e_acute;
    }
    const Case cases[] = {
        {"Holiday Film.avi", "x.qmv", "Holiday Film.avi"},
        {"tab\there\x7F.mkv", "x.qmv", "tab_here_.mkv"},
        {"a/b/c.mkv", "x.qmv", "a_b_c.mkv"},
        {"\x1B[2J", "x.qmv", "_[2J"},
        {"", "clip.qmv", "clip"},
        {".", "clip.qmv", "clip"},
        {"..", "clip.qmv", "clip"},
        {"", "..qmv", "..qmv"},
        {"", "noext", "noext"},
        // Cut to 255 bytes, the extension kept and no UTF-8 character cut in half.
        {std::string(300, 'x') + ".mkv", "x.qmv", std::string(251, 'x') + ".mkv"},
        {accented + ".mkv", "x.qmv", accented.substr(0, 250) + ".mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ViewName(c.stored, c.container), c.view);
    }
}

TEST(ViewNamesTest, ClashingNamesAreNumberedBeforeTheExtension) {
    TakenNames taken{{"sub", "film (2).mkv"}, {}};
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"film.mkv", "film.mkv"}, {"film.mkv", "film (3).mkv"}, {"film.mkv", "film (4).mkv"},
        {"sub", "sub (2)"},       {".hidden", ".hidden"},       {".hidden", ".hidden (2)"},
        {"a.tar.gz", "a.tar.gz"}, {"a.tar.gz", "a.tar (2).gz"}, {"other.mkv", "other.mkv"},
    };
    for (const auto& [name, unique] : steps) {
        EXPECT_EQ(UniqueViewName(name, taken), unique);
    }
    // The two names taken at the start and one for each of the nine steps.
    EXPECT_EQ(taken.names.size(), 11u);

    // A long run of one name, with a numbered name of its own among it: each number once.
    taken = {};
    // At 7 the literal "run (7).mkv" is still free and stays as it is; the plain name at 8 must
    // then pass over 7.
    for (int i = 1; i <= 500; ++i) {
        const std::string expected = i == 1 ? "run.mkv" : "run (" + std::to_string(i) + ").mkv";
        EXPECT_EQ(UniqueViewName(i == 7 ? "run (7).mkv" : "run.mkv", taken), expected);
    }

    // " (2)" needs four bytes, so the stem shrinks from 251 to 247.
    const std::string longest = std::string(251, 'x') + ".mkv";
    taken = {{longest}, {}};
    const std::string numbered = UniqueViewName(longest, taken);
    EXPECT_EQ(numbered, std::string(247, 'x') + " (2).mkv");
    EXPECT_EQ(numbered.size(), kMaxViewNameBytes);
}

}  // namespace
}  // namespace qmv
