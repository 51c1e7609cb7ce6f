/*
 * Table-driven tests of how a command line becomes a CommandOptions record. The line is first cut
 * into parameters without the program name; these are then matched against option keywords, and
 * what is left over is taken as the source path. The helpers used on the way (keyword match,
 * option look-alike, number reading) have tables of their own, so a failure there helps explain
 * one in the parser table. Each table loop attaches its input or case name to the failure message
 * and goes on to the next case after a mismatch.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace qmv {
namespace {

using Parameters = std::vector<std::string>;

// The program name is dropped even when quoted. A quote groups words only at the start of a
// parameter, and its closing quote ends the parameter without a space: "a"b gives a and b. Inside
// a word a quote is plain text, a backslash escapes nothing, and a tab does not separate.
TEST(SplitCommandLineTest, SplitsOnSpacesAndQuotesOnly) {
    const std::pair<const char*, Parameters> cases[] = {
        {"qmv a.avi /PASSWORD x", {"a.avi", "/PASSWORD", "x"}},
        {"qmv   a.avi    b", {"a.avi", "b"}},
        {"qmv \"C:\\My Films\\clip.avi\"", {"C:\\My Films\\clip.avi"}},
        {"qmv C:\\My Films\\clip.avi", {"C:\\My", "Films\\clip.avi"}},
        {"qmv \"a\"b", {"a", "b"}},
        {"qmv \"\" x", {"", "x"}},
        {"qmv \"open to the end", {"open to the end"}},
        {"qmv a\"b c\\\"d", {"a\"b", "c\\\"d"}},
        {"qmv tab\there", {"tab\there"}},
        {"\"C:\\Program Files\\qmv.exe\" x", {"x"}},
        {"qmv", {}},
        {"", {}},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(SplitCommandLine(line), expected) << line;
    }
}

// Spaces around the parameter and letter case are ignored, but a leading tab is not trimmed, and a
// second prefix character or a trailing colon breaks the match.
TEST(IsOptionTest, NeedsOnePrefixAndTheWholeKeyword) {
    const std::pair<const char*, bool> cases[] = {
        {"/OUT", true},   {"-out", true},     {"\\OUT", true},   {"  /Out  ", true},
        {"--OUT", false}, {"/OUT:", false},   {"/ OUT", false},  {"OUT", false},
        {"/OU", false},   {"/OUTPUT", false}, {"\t/OUT", false},
    };
    for (const auto& [parameter, names_out] : cases) {
        EXPECT_EQ(IsOption(parameter, "OUT"), names_out) << parameter;
    }
}

// Looser than IsOption, so that misspelled keywords are noticed: "/OUT:" passes here but is no
// match there. A further separator or a dot marks a path, which is why "/tmp" looks like an option
// and "/tmp/film.avi" does not. A prefix with nothing behind it does not count.
TEST(LooksLikeOptionTest, PrefixesAndAWordWithoutSeparatorsOrDots) {
    const std::pair<const char*, bool> cases[] = {
        {"/BOGUS", true},
        {"--out", true},
        {" -x ", true},
        {"\\PASWORD", true},
        {"/OUT:", true},
        {"/tmp", true},
        {"/tmp/film.avi", false},
        {"./-", false},
        {"/film.avi", false},
        {"-", false},
        {"--", false},
        {"film.avi", false},
        {"C:\\x\\a.avi", false},
        {"", false},
    };
    for (const auto& [parameter, looks] : cases) {
        EXPECT_EQ(LooksLikeOption(parameter), looks) << parameter;
    }
}

// Reading stops at the first character that is no digit of the base, and no digits at all give 0.
// "$" means hexadecimal and "%" binary: $1518 is 4096 + 1280 + 16 + 8 = 5400, and %102 stops
// before the 2, leaving binary 10 = 2. The sign must touch the number, so "- 5" gives 0.
TEST(ReadNumberTest, FollowsTheNumberRule) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"5400", 5400},
        {" $1518", 5400},
        {"\t%101", 5},
        {"-$10", -16},
        {"90min", 90},
        {"1.5", 1},
        {"abc", 0},
        {"", 0},
        {"+7", 7},
        {"$ff", 255},
        {"%102", 2},
        {"-1", -1},
        {"- 5", 0},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"9223372036854775808", INT64_MIN},  // wraps like signed 64-bit arithmetic
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ReadNumber(text), expected) << text;
    }
}

struct ParseCase {
    const char* what;
    // Without the program name, as SplitCommandLine returns them.
    Parameters parameters;
    CommandOptions expected;
};

TEST(ParseCommandLineTest, FillsTheOptionsRecord) {
    // Starts from a default record, so a case lists only the fields that parsing should change;
    // the rest are still compared and must keep their defaults.
    auto options = [](auto&& fill) {
        CommandOptions o;
        fill(o);
        return o;
    };
    const ParseCase cases[] = {
        {"nothing", {}, options([](CommandOptions& o) { o.OutputPath = "qmv"; })},
        {"default output", {"C:\\media\\clip.avi"}, options([](CommandOptions& o) {
             o.SourcePath = "C:\\media\\clip.avi";
             // The default output keeps the source up to and including its last dot and puts "qmv"
             // behind it.
             o.OutputPath = "C:\\media\\clip.qmv";
         })},
        {"last source wins", {"a.avi", "b.avi"}, options([](CommandOptions& o) {
             o.SourcePath = "b.avi";
             o.OutputPath = "b.qmv";
         })},
        {"empty parameter changes nothing", {"a.avi", "", "   "}, options([](CommandOptions& o) {
             o.SourcePath = "a.avi";
             o.OutputPath = "a.qmv";
         })},
        {"value missing at the end", {"clip.avi", "/OUT"}, options([](CommandOptions& o) {
             o.SourcePath = "clip.avi";
             o.OutputPath = "clip.qmv";
         })},
        {"a value is never a keyword",
         {"/PASSWORD", "/OUT", "x.avi"},
         options([](CommandOptions& o) {
             // The parameter after /PASSWORD is taken unseen, so x.avi is left to be the source
             // instead of the value of /OUT.
             o.SourcePath = "x.avi";
             o.Password = "/OUT";
             o.OutputPath = "x.qmv";
         })},
        {"values kept as they read",
         {"/TITLE", "  My Title  ", "-album", "A", "\\INTERPRETER", "I", "/comment", "C", "/hint",
          "H", "/cover", " c.png", "s.avi"},
         options([](CommandOptions& o) {
             o.Title = "  My Title  ";
             o.Album = "A";
             o.Interpreter = "I";
             o.Comment = "C";
             o.Hint = "H";
             o.CoverPath = " c.png";
             o.SourcePath = "s.avi";
             o.OutputPath = "s.qmv";
         })},
        {"decrypt keeps the output empty", {"/DECRYPT", "x.qmv"}, options([](CommandOptions& o) {
             o.Decrypt = true;
             // No OutputPath is expected here: the default name is made only when not decrypting.
             o.SourcePath = "x.qmv";
         })},
        {"flags and a repeated option",
         {"-allownopassword", "/OUT", "a", "/OUT", "b", "s"},
         options([](CommandOptions& o) {
             o.AllowNoPassword = true;
             o.OutputPath = "b";
             o.SourcePath = "s";
         })},
        {"tags", {"s", "-tags"}, options([](CommandOptions& o) {
             o.Tags = true;
             o.SourcePath = "s";
             // With no dot to keep, "qmv" is joined straight to the name: "s" becomes "sqmv".
             o.OutputPath = "sqmv";
         })},
        {"length", {"/LENGTH", "$FF", "s"}, options([](CommandOptions& o) {
             // The value follows the ReadNumber rule, so $FF is 255.
             o.Length = 255;
             o.SourcePath = "s";
             o.OutputPath = "sqmv";
         })},
        {"unknown option is the source", {"/X"}, options([](CommandOptions& o) {
             // An unknown option is listed and still serves as the source.
             o.SourcePath = "/X";
             o.OutputPath = "/Xqmv";  // directory "/", file "X" without extension, then "qmv"
             o.UnknownOptions = {"/X"};
         })},
        {"help ends parsing",
         {"clip.avi", "/PASSWORD", "pw", "-Help", "other.avi"},
         options([](CommandOptions& o) { o.Password = "pw"; })},
        {"a spaced keyword is a keyword",
         {"  /Out  ", "o.bin", "s.avi"},
         options([](CommandOptions& o) {
             o.OutputPath = "o.bin";
             o.SourcePath = "s.avi";
         })},
        {"no extension", {"clip."}, options([](CommandOptions& o) {
             o.SourcePath = "clip.";
             o.OutputPath = "clip.qmv";
         })},
        {"double extension", {"clip.tar.gz"}, options([](CommandOptions& o) {
             o.SourcePath = "clip.tar.gz";
             o.OutputPath = "clip.tar.qmv";
         })},
        {"password file", {"-passwordfile", "pw.txt", "s"}, options([](CommandOptions& o) {
             o.PasswordFrom = PasswordOrigin::kFile;
             o.PasswordFile = "pw.txt";
             o.SourcePath = "s";
             o.OutputPath = "sqmv";
         })},
        {"the last password option wins: terminal",
         {"/PASSWORD", "pw", "/PASSWORDFILE", "f", "\\AskPassword", "s"},
         options([](CommandOptions& o) {
             o.Password = "pw";
             o.PasswordFile = "f";
             // Both values stay recorded; PasswordFrom alone tells which option came last.
             o.PasswordFrom = PasswordOrigin::kTerminal;
             o.SourcePath = "s";
             o.OutputPath = "sqmv";
         })},
        {"the last password option wins: command line",
         {"/ASKPASSWORD", "/PASSWORDFILE", "f", "/PASSWORD", "pw", "s"},
         options([](CommandOptions& o) {
             o.Password = "pw";
             o.PasswordFile = "f";
             o.SourcePath = "s";
             o.OutputPath = "sqmv";
         })},
        {"a password file's value is never a keyword",
         {"/PASSWORDFILE", "/ASKPASSWORD", "s"},
         options([](CommandOptions& o) {
             o.PasswordFrom = PasswordOrigin::kFile;
             o.PasswordFile = "/ASKPASSWORD";
             o.SourcePath = "s";
             o.OutputPath = "sqmv";
         })},
        {"password option words need the whole keyword",
         {"/PASSWORDFIL", "/ASKPASS"},
         options([](CommandOptions& o) {
             o.SourcePath = "/ASKPASS";
             o.OutputPath = "/ASKPASSqmv";
             // Both are listed in order, while the source holds only the later one.
             o.UnknownOptions = {"/PASSWORDFIL", "/ASKPASS"};
         })},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        CommandOptions parsed;
        ParseCommandLine(parsed, c.parameters);
        // Compared field by field: a field added to CommandOptions needs its own line here, or a
        // wrong value in it goes unnoticed.
        const CommandOptions& e = c.expected;
        EXPECT_EQ(parsed.SourcePath, e.SourcePath);
        EXPECT_EQ(parsed.OutputPath, e.OutputPath);
        EXPECT_EQ(parsed.Password, e.Password);
        EXPECT_EQ(parsed.PasswordFrom, e.PasswordFrom);
        EXPECT_EQ(parsed.PasswordFile, e.PasswordFile);
        EXPECT_EQ(parsed.Hint, e.Hint);
        EXPECT_EQ(parsed.Decrypt, e.Decrypt);
        EXPECT_EQ(parsed.AllowNoPassword, e.AllowNoPassword);
        EXPECT_EQ(parsed.Title, e.Title);
        EXPECT_EQ(parsed.Album, e.Album);
        EXPECT_EQ(parsed.Interpreter, e.Interpreter);
        EXPECT_EQ(parsed.Comment, e.Comment);
        EXPECT_EQ(parsed.Length, e.Length);
        EXPECT_EQ(parsed.CoverPath, e.CoverPath);
        EXPECT_EQ(parsed.Tags, e.Tags);
        EXPECT_EQ(parsed.UnknownOptions, e.UnknownOptions);
    }
}

TEST(ParseCommandLineTest, ReportsWhichParametersHoldPasswords) {
    CommandOptions parsed;
    std::vector<std::size_t> secret;
    ParseCommandLine(parsed, {"/PASSWORD", "one", "s.avi", "-password", "two", "/PASSWORD"},
                     &secret);
    // The indexes point at the values, not the keywords: "one" is at 1 and "two" at 4. The last
    // /PASSWORD, at 5, has no value and adds no index.
    EXPECT_EQ(secret, (std::vector<std::size_t>{1, 4}));
    // The trailing /PASSWORD without a value empties the password, so "two" does not survive.
    EXPECT_EQ(parsed.Password, "");
}

}  // namespace
}  // namespace qmv
