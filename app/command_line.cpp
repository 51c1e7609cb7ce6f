/*
 * Turns a run's parameters into a filled CommandOptions record. Where the system hands over one
 * line of text, SplitCommandLine first cuts it into parameters. ParseCommandLine then walks them
 * once, testing each against a keyword table whose rows say how the option is stored and whether
 * it takes the next parameter as its value. What matches no row becomes the source path. The
 * default output path comes last, since it depends on the final source and on whether an output
 * was named.
 */
#include "app/command_line.h"

#include <array>
#include <optional>

#include "platform/path_parts.h"

namespace qmv {
namespace {

enum class OptionKind { kFlag, kText, kNumber, kHelp };

// A kText row must have a non-null text member, because ParseCommandLine writes through it
// unchecked. A kFlag row may leave flag null, as ASKPASSWORD does, when choosing the password
// origin is its whole effect.
struct OptionKeyword {
    const char* keyword;
    OptionKind kind;
    bool CommandOptions::*flag;
    std::string CommandOptions::*text;
    std::optional<PasswordOrigin> password_from = std::nullopt;  // for the password options
};

// Keywords stand in upper case because IsOption folds only the parameter's letters. The array size
// must match the rows: a larger one would add rows with a null keyword, from which no string_view
// can be built.
constexpr std::array<OptionKeyword, 15> kKeywords = {{
    {"DECRYPT", OptionKind::kFlag, &CommandOptions::Decrypt, nullptr},
    {"ALLOWNOPASSWORD", OptionKind::kFlag, &CommandOptions::AllowNoPassword, nullptr},
    {"OUT", OptionKind::kText, nullptr, &CommandOptions::OutputPath},
    {"PASSWORD", OptionKind::kText, nullptr, &CommandOptions::Password,
     PasswordOrigin::kCommandLine},
    {"PASSWORDFILE", OptionKind::kText, nullptr, &CommandOptions::PasswordFile,
     PasswordOrigin::kFile},
    {"ASKPASSWORD", OptionKind::kFlag, nullptr, nullptr, PasswordOrigin::kTerminal},
    {"HINT", OptionKind::kText, nullptr, &CommandOptions::Hint},
    {"TITLE", OptionKind::kText, nullptr, &CommandOptions::Title},
    {"ALBUM", OptionKind::kText, nullptr, &CommandOptions::Album},
    {"INTERPRETER", OptionKind::kText, nullptr, &CommandOptions::Interpreter},
    {"COMMENT", OptionKind::kText, nullptr, &CommandOptions::Comment},
    {"LENGTH", OptionKind::kNumber, nullptr, nullptr},
    {"COVER", OptionKind::kText, nullptr, &CommandOptions::CoverPath},
    {"TAGS", OptionKind::kFlag, &CommandOptions::Tags, nullptr},
    {"HELP", OptionKind::kHelp, nullptr, nullptr},
}};

char UpperCase(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// An encrypt run without "OUT" writes beside its source: the source's name with "qmv" in place
// of its extension, or "qmv" appended when it has none.
std::string DefaultOutputPath(const std::string& source) {
    std::string name = platform::FilePart(source);
    // The smaller of the two sizes is cut, so an extension part longer than the name cannot make
    // the subtraction wrap.
    name.resize(name.size() - std::min(name.size(), platform::ExtensionPart(source).size()));
    return platform::DirectoryPart(source) + name + "qmv";
}

}  // namespace

// The result is a view into the caller's text and is valid only as long as that text. Tabs and
// other white space stay.
std::string_view TrimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> parameters;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        if (line[at] == '"') {
            // The quote counts only at the start of a parameter. Text right after a closing quote
            // starts a new one, so "a"b gives a and b, while a"b c" splits at the space into a"b
            // and c". An empty pair of quotes gives an empty parameter, and a missing closing
            // quote takes the rest of the line.
            const std::size_t close = line.find('"', at + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            parameters.emplace_back(line.substr(at + 1, end - at - 1));
            at = close == std::string_view::npos ? line.size() : close + 1;
        } else {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            parameters.emplace_back(line.substr(at, end - at));
            at = end;
        }
    }
    if (!parameters.empty()) {
        parameters.erase(parameters.begin());  // the program's own name
    }
    return parameters;
}

bool IsOption(std::string_view parameter, std::string_view keyword) {
    const std::string_view trimmed = TrimSpaces(parameter);
    // The exact length test makes the indexing below safe, even for an empty parameter, and rules
    // out prefixes and doubled marks: "-out" has 3 + 1 characters and can match OUT, "--out" has 5
    // and cannot.
    if (trimmed.size() != keyword.size() + 1) {
        return false;
    }
    if (trimmed[0] != '/' && trimmed[0] != '\\' && trimmed[0] != '-') {
        return false;
    }
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (UpperCase(trimmed[i + 1]) != keyword[i]) {
            return false;
        }
    }
    return true;
}

bool LooksLikeOption(std::string_view parameter) {
    const std::string_view trimmed = TrimSpaces(parameter);
    const std::size_t word = trimmed.find_first_not_of("/\\-");
    // word is the count of leading marks. For "--out" it is 2 and no separator follows, so the
    // result is true. For "/home/film.avi" it is 1, but the later '/' makes it false. Empty text
    // or marks alone give npos.
    return word > 0 && word != std::string_view::npos &&
           trimmed.find_first_of("/\\.", word) == std::string_view::npos;
}

std::int64_t ReadNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    // The sign is read before the base mark, so "-$10" gives -16, whereas "$-10" stops at the '-'
    // and gives 0.
    unsigned base = 10;
    if (at < text.size() && (text[at] == '$' || text[at] == '%')) {
        base = text[at] == '$' ? 16 : 2;
        ++at;
    }
    // Unsigned arithmetic wraps like the signed 64-bit arithmetic of the rule, without overflow.
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char character = text[at];
        unsigned digit;
        if (character >= '0' && character <= '9') {
            digit = static_cast<unsigned>(character - '0');
        } else if (character >= 'a' && character <= 'f') {
            digit = static_cast<unsigned>(character - 'a' + 10);
        } else if (character >= 'A' && character <= 'F') {
            digit = static_cast<unsigned>(character - 'A' + 10);
        } else {
            break;
        }
        // Letters pass the character test in every base, so this is what ends the number: "12a"
        // gives 12, "%102" stops at the 2 and gives 2, and "$1F" gives 1 * 16 + 15 = 31.
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
    }
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

void ParseCommandLine(CommandOptions& options, const std::vector<std::string>& parameters,
                      std::vector<std::size_t>* password_parameters) {
    // A value option standing last has no value to take, so reading past the end gives an empty
    // text instead of failing.
    auto parameter = [&](std::size_t i) {
        return i < parameters.size() ? parameters[i] : std::string();
    };
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // This stays bound to the option itself while ++i below moves on to its value, so the
        // remaining table rows are still compared with the option and not with the value.
        const std::string& parameter_text = parameters[i];
        bool positional = true;
        for (const OptionKeyword& option : kKeywords) {
            if (!IsOption(parameter_text, option.keyword)) {
                continue;
            }
            positional = false;
            if (option.password_from) {
                options.PasswordFrom = *option.password_from;
            }
            switch (option.kind) {
                case OptionKind::kFlag:
                    if (option.flag != nullptr) {
                        options.*option.flag = true;
                    }
                    break;
                case OptionKind::kText:
                    // The next parameter is taken whatever it looks like, even when it is itself a
                    // keyword: "/TITLE /DECRYPT" sets the title to "/DECRYPT" and no flag.
                    options.*option.text = parameter(++i);
                    // The index is recorded only when the value exists, since the caller uses it
                    // to index its own argument list.
                    if (option.text == &CommandOptions::Password &&
                        password_parameters != nullptr && i < parameters.size()) {
                        password_parameters->push_back(i);
                    }
                    break;
                case OptionKind::kNumber:
                    options.Length = ReadNumber(parameter(++i));
                    break;
                case OptionKind::kHelp:
                    // Help ends the parse at once with an empty source. Later parameters are not
                    // read, and no default output path is derived.
                    options.SourcePath.clear();
                    return;
            }
        }
        if (positional && !TrimSpaces(parameter_text).empty()) {
            // The last positional parameter wins, replacing an earlier source.
            options.SourcePath = parameter_text;
            if (LooksLikeOption(parameter_text)) {
                options.UnknownOptions.push_back(parameter_text);
            }
        }
    }
    // A blank "OUT" value counts as not given, so an encrypt run then falls back to the default
    // path. A decrypt run keeps OutputPath as it was read.
    options.OutputGiven = !TrimSpaces(options.OutputPath).empty();
    if (!options.Decrypt && !options.OutputGiven) {
        options.OutputPath = DefaultOutputPath(options.SourcePath);
    }
}

}  // namespace qmv
