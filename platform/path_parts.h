// The parts of a path as the system names them. Both '\' and '/' separate components, so paths
// written the Windows way split the same as paths written the POSIX way.
#pragma once

#include <string>
#include <string_view>

namespace qmv::platform {

// Everything up to and including the last separator (empty when there is none). A double quote
// at the very start is skipped, and the search for separators stops at the first '|' (a
// character no Windows path component can hold).
std::string DirectoryPart(std::string_view path);

// The text behind the last separator up to the next double quote or the end. A double quote at
// the very start is skipped.
std::string FilePart(std::string_view path);

// The text behind the last '.' of the last component up to a double quote or the end; empty when
// the last component has no '.'.
std::string ExtensionPart(std::string_view path);

// name, one path component, made a name that Windows takes as a file of the folder it is joined
// to: each ':' (a drive as in "C:clip.avi", a stream as in "clip:x") becomes '_', and a device
// name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9, in any case, with any
// extension) gets a '_' in front.
std::string WindowsFileName(std::string_view name);

// name, one path component, as this system's name of a file in a folder: WindowsFileName on
// Windows, name itself on systems where every name but "." and ".." is a file of its folder.
std::string LocalFileName(std::string_view name);

}  // namespace qmv::platform
