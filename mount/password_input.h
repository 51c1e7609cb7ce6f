// Where qmvmount takes the password from when it is not on the command line: the first line of
// a file, or the terminal, asked without echo. Kept off the command line so that it never shows
// in the process list.
#pragma once

#include <string>

namespace qmv {

// Reads the first line of the file at path ("-" for standard input), without its line end (LF
// or CRLF), into password. False, with the reason in error, when the file cannot be read.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

// Writes prompt to the controlling terminal and reads one line from it with echo off, into
// password; the terminal's mode comes back afterwards, also when a signal ends the process while
// it waits. False, with the reason in error, when there is no terminal to ask on.
bool AskPassword(const std::string& prompt, std::string& password, std::string& error);

}  // namespace qmv
