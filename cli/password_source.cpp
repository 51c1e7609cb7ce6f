/*
 * Fetches a password from a file, standard input or the terminal into a string that the caller
 * owns. TakePassword picks the source, and PasswordFailureText turns the resulting status into a
 * sentence. Passwords are wiped rather than merely cleared: the old value before a file is read,
 * and a partial or mismatched one before a failure is returned.
 */
#include "cli/password_source.h"

#include "common/zeroed_memory.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace qmv {

PasswordStatus ReadPasswordFile(const std::string& path, std::string& password) {
    // Done before the open, so a file that cannot be opened leaves no earlier password behind.
    WipeString(password);
    if (path != "-" && platform::IsNamedFifo(path) && platform::StandardErrorIsTerminal()) {
        // The open waits until a program opens the FIFO for writing: say what the run waits for.
        platform::WriteToStandardError("Waiting for a writer on the password file \"" + path +
                                       "\" (a FIFO)...\n");
    }
    platform::File file =
        path == "-" ? platform::File::OpenStandardInput() : platform::File::OpenForReading(path);
    if (!file.IsOpen()) {
        return PasswordStatus::kFileUnreadable;
    }
    // One byte at a time: standard input is left just behind the line end, and a file without
    // line ends (a device such as /dev/zero) is given up at the length limit.
    bool ended = false;
    // A line of exactly 65,536 bytes still gets one more pass to find its end; a further byte
    // makes 65,537 and stops the loop with ended false. A CR before the LF counts towards the
    // limit.
    while (password.size() <= kMaxPasswordFileLine) {
        char byte = 0;
        const std::int64_t count = file.Read(&byte, 1);
        if (count < 0) {
            WipeString(password);
            return PasswordStatus::kFileUnreadable;
        }
        if (count == 0 || byte == '\n') {
            ended = true;
            break;
        }
        AppendSecret(password, std::string_view(&byte, 1));
    }
    if (!ended) {
        WipeString(password);
        return PasswordStatus::kFileUnreadable;
    }
    // Drops one CR only, and also when the file ends without an LF.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (const std::size_t zero = password.find('\0'); zero != std::string::npos) {
        // Wiped before the resize, which only shortens the string and would leave the tail in its
        // buffer: "ab", a zero byte and "cd" become "ab" with the rest overwritten.
        WipeMemory(password.data() + zero, password.size() - zero);
        password.resize(zero);
    }
    return PasswordStatus::kRead;
}

PasswordStatus AskPassword(PasswordPrompts prompts, std::string& password) {
    platform::HiddenPrompt prompt;
    if (!prompt.IsOpen()) {
        return PasswordStatus::kNoTerminal;
    }
    if (!prompt.Ask("Password: ", password)) {
        return PasswordStatus::kTerminalUnreadable;
    }
    if (prompts == PasswordPrompts::kOnce) {
        return PasswordStatus::kRead;
    }
    std::string again;
    const bool answered = prompt.Ask("Repeat password: ", again);
    const bool same = answered && again == password;
    // Wiped ahead of both returns below, so the second answer does not outlive the comparison.
    WipeString(again);
    if (!same) {
        WipeString(password);
        // A second prompt that got no answer is told apart from one answered differently.
        return answered ? PasswordStatus::kMismatch : PasswordStatus::kTerminalUnreadable;
    }
    return PasswordStatus::kRead;
}

PasswordStatus TakePassword(PasswordOrigin origin, const std::string& file, PasswordPrompts prompts,
                            std::string& password) {
    switch (origin) {
        case PasswordOrigin::kFile:
            return ReadPasswordFile(file, password);
        case PasswordOrigin::kTerminal:
            return AskPassword(prompts, password);
        case PasswordOrigin::kCommandLine:
            // The caller has already put the command line's value into password, so it is left
            // untouched and reported as read.
            break;
    }
    return PasswordStatus::kRead;
}

std::string PasswordFailureText(PasswordStatus status, const std::string& file) {
    switch (status) {
        case PasswordStatus::kFileUnreadable:
            return "Password file \"" + file + "\" cannot be read.";
        case PasswordStatus::kNoTerminal:
            return "No terminal to ask for the password.";
        case PasswordStatus::kTerminalUnreadable:
            return "No password was typed.";
        case PasswordStatus::kMismatch:
            return "The repeated password does not match.";
        case PasswordStatus::kRead:
            // Success has no sentence, so the result is an empty string.
            break;
    }
    return {};
}

}  // namespace qmv
