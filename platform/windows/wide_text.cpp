#include "platform/windows/wide_text.h"

#include "platform/text_conversion.h"

namespace qmv::platform {

// wchar_t is a UTF-16 unit on Windows, so the conversions of text_conversion.h serve as they are.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(std::string_view text) {
    const std::u16string units = AnsiToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string Narrow(std::wstring_view text) {
    const std::u16string units(text.begin(), text.end());
    return Utf16ToAnsi(units);
}

}  // namespace qmv::platform
