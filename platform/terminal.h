// The console as this platform has it: standard output written byte for byte, and single key
// presses read from a terminal without waiting.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qmv::platform {

// Makes the process ready for console work: a closed output pipe no longer ends it, and a
// hang-up, Ctrl+C or a termination signal first gives the terminal its mode back and then ends
// the process as the signal's default action would.
void PrepareConsole();

// Writes bytes to the console stream, standard output unless moved, in one write (continued
// only where the system takes part of it). A failure does not stop the run; the first one is
// kept for ConsoleWriteError.
void WriteToConsole(std::string_view bytes);

// The system's error code of the first console write that failed (a full device, a closed
// output), 0 while every write has arrived.
int ConsoleWriteError();

// Makes standard error the console stream for every later WriteToConsole.
void MoveConsoleToStandardError();

// Writes bytes to standard error, in the same way.
void WriteToStandardError(std::string_view bytes);

// True when standard error is a terminal, where a person may be waiting for word of the run.
bool StandardErrorIsTerminal();

// Single key presses while the object lives: when standard input is the terminal of the
// foreground job, it is switched to non-canonical input without echo (signals stay on) and
// restored afterwards. In the background, or without a terminal, the mode is not touched and no
// key is ever read.
class KeyInput {
public:
    KeyInput();
    ~KeyInput();
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

    // The character of the next waiting key press as a one-character text, or the empty text
    // when no key is waiting or the key has no character (an escape sequence such as an arrow
    // key sends). A lone ESC byte is the Escape key. Never waits.
    std::string PollKey();

private:
    bool active_ = false;
    std::string pending_;
};

// The controlling terminal, for a question whose answer must not show on the screen: while the
// object lives the terminal's echo is off, and its mode comes back when the object ends, or
// when a hang-up, Ctrl+C or a termination signal ends the process first. Standard input and
// output are not used, so a password can be asked while both are redirected.
class HiddenPrompt {
public:
    HiddenPrompt();
    ~HiddenPrompt();
    HiddenPrompt(const HiddenPrompt&) = delete;
    HiddenPrompt& operator=(const HiddenPrompt&) = delete;

    // False when the process has no controlling terminal to ask on.
    bool IsOpen() const { return terminal_ != nullptr; }

    // Writes prompt, reads one line into answer (without its line end; the previous content is
    // wiped) and ends the line on the screen. False when the input ends before a line was typed
    // or cannot be read.
    bool Ask(std::string_view prompt, std::string& answer);

private:
    // The open terminal as the system knows it, defined by each platform's implementation; none
    // when there is no terminal to ask on.
    struct Terminal;
    std::unique_ptr<Terminal> terminal_;
};

}  // namespace qmv::platform
