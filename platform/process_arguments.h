// The process's own command-line arguments, as other local users can read them in the process
// list.
#pragma once

namespace qmv::platform {

// Puts the process's arguments in argc and argv as UTF-8 texts, argv[0] first, where the system
// hands main something else: on Windows main's argv is in the local code page, and the arguments
// are read again from the UTF-16 command line. Elsewhere argc and argv stay as main got them.
// The texts live until the process ends.
void ReadProcessArguments(int& argc, char**& argv);

// Overwrites the argument text (one of main's argv strings, or the tail of one) with zero bytes,
// so that the process list no longer shows it, for a password once it has been read.
void WipeArgument(char* text);

}  // namespace qmv::platform
