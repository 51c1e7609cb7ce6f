// Where a run's password comes from besides the command line: the first line of a file (or of
// standard input), or a question on the controlling terminal without echo. Every source gives
// the password as the same bytes, so the same text opens the same containers whichever way it
// was given.
#pragma once

#include <string>

namespace qmv {

// The password option that came last on the command line.
enum class PasswordOrigin { kCommandLine, kFile, kTerminal };

enum class PasswordStatus {
    kRead,                // the password is in place (the command line's is left as it is)
    kFileUnreadable,      // the file cannot be opened or read, or its first line is too long
    kNoTerminal,          // the process has no controlling terminal to ask on
    kTerminalUnreadable,  // the terminal's input ended before a line was typed
    kMismatch,            // the repeated password differs from the first
};

// The longest first line a password file may have, in bytes.
inline constexpr std::size_t kMaxPasswordFileLine = 65536;

// Reads the first line of the file at path ("-": standard input) into password, without its
// line end (LF or CRLF; the last line may have none). A zero byte ends the password, as it ends
// a text on the command line. Reads no further than the first line end. A FIFO waits for its
// writer; when standard error is a terminal, a line there says so first.
PasswordStatus ReadPasswordFile(const std::string& path, std::string& password);

// How often the terminal asks: twice for a password that makes a container, so that a typing
// slip is caught before it locks the container; once for one that opens a container.
enum class PasswordPrompts { kOnce, kTwice };

// Asks "Password: " on the controlling terminal without echo, and for kTwice a second time
// "Repeat password: "; the two answers must be the same. The terminal's mode is restored
// before it returns.
PasswordStatus AskPassword(PasswordPrompts prompts, std::string& password);

// Puts the password of origin into password: from file, from the terminal (asked as prompts
// says), or, for the command line, the value that is already there.
PasswordStatus TakePassword(PasswordOrigin origin, const std::string& file, PasswordPrompts prompts,
                            std::string& password);

// Why the password could not be had, as one sentence for a console line, such as
// Password file "PATH" cannot be read.
std::string PasswordFailureText(PasswordStatus status, const std::string& file);

}  // namespace qmv
