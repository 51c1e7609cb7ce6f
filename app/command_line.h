// The command line: the options record, the keyword test and the parse loop that fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/password_source.h"

namespace qmv {

// Every value the command line can give a run. Texts are kept exactly as their parameters read.
// The one record whose members carry the system's own names (SourcePath, OutputPath, ...);
// members elsewhere are snake_case, private ones with a trailing underscore.
struct CommandOptions {
    std::string SourcePath;
    std::string OutputPath;
    bool OutputGiven = false;  // "OUT" named the output; no default rule derived it
    std::string Password;
    // The last of "PASSWORD", "PASSWORDFILE" and "ASKPASSWORD" decides where the password comes
    // from; the run driver fetches it from a file or the terminal before its password check.
    PasswordOrigin PasswordFrom = PasswordOrigin::kCommandLine;
    std::string PasswordFile;
    std::string Hint;  // read and held; nothing in a container stores it
    bool Decrypt = false;
    bool AllowNoPassword = false;
    std::string Title;
    std::string Album;
    std::string Interpreter;
    std::string Comment;
    std::int64_t Length = 0;  // 0 or less: measure the media
    std::string CoverPath;
    bool Tags = false;  // the media's own tags fill what the command line leaves open
    // Parameters that look like options (LooksLikeOption) but name no keyword, in their order.
    // They are read as the source like any other positional parameter; the run driver names them
    // when the run fails, since a misspelled keyword otherwise shows only as a missing file.
    std::vector<std::string> UnknownOptions;
};

// Splits one command-line text into parameters, for platforms that hand over the whole line:
// spaces separate, a double quote runs to the next double quote, there is no escape character.
// The first parameter (the program's own name) is not part of the result.
std::vector<std::string> SplitCommandLine(std::string_view line);

// True when parameter, trimmed of spaces and upper-cased, is "/", "\" or "-" followed by keyword.
bool IsOption(std::string_view parameter, std::string_view keyword);

// True when parameter, trimmed of spaces, is one or more of "/", "\" and "-" followed by a word
// with no path separator and no '.' in it (/BOGUS, --out, -x): what a user means as an option,
// unlike a path such as /home/film.avi or ./-.
bool LooksLikeOption(std::string_view parameter);

// The number rule of "LENGTH": optional spaces and tabs, a sign, '$' for hexadecimal or '%' for
// binary digits, then digits up to the first other character; wraps on overflow, 0 without digits.
std::int64_t ReadNumber(std::string_view text);

// Fills options from parameters (the program's name not included), then derives an encrypt run's
// default output path. The indices of the parameters taken as "PASSWORD" values are added to
// password_parameters when it is given, so that the caller can wipe them.
void ParseCommandLine(CommandOptions& options, const std::vector<std::string>& parameters,
                      std::vector<std::size_t>* password_parameters = nullptr);

// text without the space characters at both of its ends.
std::string_view TrimSpaces(std::string_view text);

}  // namespace qmv
