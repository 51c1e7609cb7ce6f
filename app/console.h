// The tool's console: whole lines, the self-overwriting progress line and the Escape key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qmv {

// Makes the console ready; called once at start-up, before the options are parsed.
void InitConsole();

// Writes text and a carriage return and line feed in one write.
void PrintLine(std::string_view text);
// Writes text with nothing added.
void PrintText(std::string_view text);
// The system's error code of the first console line or text that could not be written, 0 while
// all have arrived.
int ConsoleWriteError();

// Sends every later console line and progress text to standard error, byte for byte, when
// standard output carries the run's data ("/OUT -").
void MoveConsoleToStandardError();

// Writes line and a line feed to standard error: the reason behind a failure, beside the console
// lines, which stay exactly as they are.
void PrintDiagnostic(std::string_view line);

// The character of the next key press waiting on the keyboard, or the empty text; never waits.
// Keys are read only while a KeyboardSession lives.
std::string PollKey();

// Single key presses for PollKey while the object lives (a pipeline's run); the terminal gets
// its mode back when it ends.
class KeyboardSession {
public:
    KeyboardSession();
    ~KeyboardSession();
    KeyboardSession(const KeyboardSession&) = delete;
    KeyboardSession& operator=(const KeyboardSession&) = delete;
};

// The progress text for done of total payload bytes: a carriage return, "Progress: ", the
// percentage with one decimal (an exact half rounds up; "NaN" for an empty payload), "%" and ten
// spaces. When the total is not known (-1, a pipe), the amount done takes the percentage's
// place, in MiB with one decimal rounded down: "\rProgress: 12.5 MiB" and ten spaces.
std::string ProgressText(std::int64_t done, std::int64_t total);

// The pipelines' progress callback: shows the progress, and after Escape ends the progress line,
// prints "Aborted..." and returns 1 to stop the pipeline; otherwise returns 0.
std::int32_t ConsoleProgress(std::int64_t done, std::int64_t total);

}  // namespace qmv
