// The process's own command-line arguments, as other local users can read them in the process
// list.
#pragma once

namespace qmv::platform {

// Overwrites the argument text (one of main's argv strings, or the tail of one) with zero bytes,
// so that the process list no longer shows it, for a password once it has been read.
void WipeArgument(char* text);

}  // namespace qmv::platform
