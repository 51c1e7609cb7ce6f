// Diagnostic sinks of the pipelines and the header reader. Each takes one line and discards it:
// nothing reaches the console, a file or the network, so no path or password can leak through.
#pragma once

#include <string_view>

namespace qmv {

inline void LogWarning(std::string_view /*line*/) {}
inline void LogError(std::string_view /*line*/) {}

}  // namespace qmv
