// How the process ends on signals: work done before a hang-up, Ctrl+C or a termination signal
// ends it, and the quiet end of a writer whose pipe has lost its reader.
#pragma once

namespace qmv::platform {

// Has cleanup run when a hang-up, Ctrl+C, a termination or a quit signal ends the process, which
// then ends as the signal's default action would. cleanup runs inside a signal handler, so it may
// only make calls that are safe there (no memory, no locks). A cleanup is added once however
// often it is given; the handlers are (re)installed by every call.
void RunAtEndingSignals(void (*cleanup)());

// True when error is the system's code for a write into a pipe whose reader has gone.
bool IsBrokenPipe(int error);

// Ends the process as a program that writes into a pipe without a reader ends by default: by the
// broken-pipe signal (the shell shows status 141), after the cleanups of RunAtEndingSignals.
[[noreturn]] void EndAsBrokenPipe();

}  // namespace qmv::platform
