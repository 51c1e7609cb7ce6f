// Texts as Windows takes them: UTF-16 ("wide") strings, converted from and to the UTF-8 texts
// that the rest of the system uses. For the platform's Windows side and the other sources that
// are built for Windows only.
#pragma once

#include <string>
#include <string_view>

namespace qmv::platform {

// The wide form of a UTF-8 text (a text that is not UTF-8 is read as Windows-1252, as
// AnsiToUtf16 reads it).
std::wstring Wide(std::string_view text);

// The UTF-8 form of a wide text; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view text);

}  // namespace qmv::platform
