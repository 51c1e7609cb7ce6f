// The long-option reader of qmvinfo and qmvmount: every form a parameter takes, in order.
#include "cli/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qmv {
namespace {

enum { kFlag, kValue, kFile };

constexpr LongOption kOptions[] = {
    {kFlag, "--flag"},
    {kFlag, "-f"},
    {kValue, "--value", "value"},
    {kFile, "--value-file", "file"},
};

// Copies of the parameters with the program's name in front, writable as argv is.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& parameters) : texts_{"tool"} {
        texts_.insert(texts_.end(), parameters.begin(), parameters.end());
        for (std::string& text : texts_) {
            argv_.push_back(text.data());
        }
    }
    int argc() const { return static_cast<int>(argv_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> argv_;
};

// Each parameter the reader gives, as one line: "option ID", "option ID=TEXT", "operand TEXT"
// or "error: MESSAGE"; nothing follows an error.
std::vector<std::string> Read(const std::vector<std::string>& parameters) {
    Arguments arguments(parameters);
    LongOptionReader reader(arguments.argc(), arguments.argv(), kOptions);
    std::vector<std::string> lines;
    while (const std::optional<CommandParameter> parameter = reader.Next()) {
        switch (parameter->kind) {
            // Appended piece by piece: GCC 12's optimizer warns of an overlapping copy
            // (-Wrestrict) that cannot happen in "=" + std::string(text).
            case CommandParameter::Kind::kOption:
                lines.push_back("option " + std::to_string(parameter->id));
                if (parameter->text != nullptr) {
                    lines.back().append("=").append(parameter->text);
                }
                break;
            case CommandParameter::Kind::kOperand:
                lines.push_back(std::string("operand ").append(parameter->text));
                break;
            case CommandParameter::Kind::kUsageError:
                lines.push_back("error: " + parameter->error);
                return lines;
        }
    }
    return lines;
}

TEST(LongOptionReaderTest, ReadsEveryFormInOrder) {
    using Lines = std::vector<std::string>;
    struct {
        Lines parameters;
        Lines read;
    } const cases[] = {
        {{}, {}},
        {{"a", "--flag", "-f", "b"}, {"operand a", "option 0", "option 0", "operand b"}},
        {{"--value", "x", "--value=y", "--value="}, {"option 1=x", "option 1=y", "option 1="}},
        {{"--value-file=a=b", "--value-file", "c"}, {"option 2=a=b", "option 2=c"}},
        // The value is the next parameter, whatever it looks like.
        {{"--value", "--flag", "--value", "--"}, {"option 1=--flag", "option 1=--"}},
        {{"-", "", "a-b"}, {"operand -", "operand ", "operand a-b"}},
        // After "--" everything is an operand, "--" too.
        {{"--flag", "--", "--flag", "--", "-x"},
         {"option 0", "operand --flag", "operand --", "operand -x"}},
        {{"a", "--value"}, {"operand a", "error: option '--value' needs a value"}},
        {{"--value-file"}, {"error: option '--value-file' needs a file"}},
        {{"--frobnicate", "a"}, {"error: unknown option '--frobnicate'"}},
        {{"-x"}, {"error: unknown option '-x'"}},
        // A flag takes no value, and a name must be given whole.
        {{"--flag=1"}, {"error: unknown option '--flag=1'"}},
        {{"-f=1"}, {"error: unknown option '-f=1'"}},
        {{"--values", "x"}, {"error: unknown option '--values'"}},
        {{"--val=x"}, {"error: unknown option '--val=x'"}},
        {{"--flag", "--fla"}, {"option 0", "error: unknown option '--fla'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.empty() ? "" : c.parameters[0]);
        EXPECT_EQ(Read(c.parameters), c.read);
    }
}

// A value is given inside argv, in both forms, so that a password there can be wiped.
TEST(LongOptionReaderTest, ValuesPointIntoArgv) {
    Arguments arguments({"--value", "secret", "--value=other", "operand"});
    LongOptionReader reader(arguments.argc(), arguments.argv(), kOptions);
    EXPECT_EQ(reader.Next().value().text, arguments.argv()[2]);
    EXPECT_EQ(reader.Next().value().text, arguments.argv()[3] + 8);
    EXPECT_EQ(reader.Next().value().text, arguments.argv()[4]);
    EXPECT_FALSE(reader.Next());
}

}  // namespace
}  // namespace qmv
