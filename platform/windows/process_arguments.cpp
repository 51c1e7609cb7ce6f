#include "platform/process_arguments.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace qmv::platform {
namespace {

// The UTF-8 arguments that argv points into, and argv itself.
std::vector<std::string>& ArgumentTexts() {
    static std::vector<std::string> texts;
    return texts;
}

std::vector<char*>& ArgumentPointers() {
    static std::vector<char*> pointers;
    return pointers;
}

}  // namespace

void ReadProcessArguments(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return;  // main's own argv is the best there is
    }
    std::vector<std::string>& texts = ArgumentTexts();
    texts.clear();
    for (int i = 0; i < count; ++i) {
        texts.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    std::vector<char*>& pointers = ArgumentPointers();
    pointers.clear();
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

void WipeArgument(char* text) {
    if (text == nullptr) {
        return;
    }
    // Other processes read the command line from the process's own copy of it, the text that
    // GetCommandLineW gives: the argument is overwritten there with spaces where it stands as
    // typed, at its first place that ends an argument (an argument written with quotes or escapes
    // inside it is not found there), and then in the UTF-8 copy.
    const std::wstring wide = Wide(text);
    wchar_t* command_line = GetCommandLineW();
    for (wchar_t* found = command_line != nullptr && !wide.empty()
                              ? std::wcsstr(command_line, wide.c_str())
                              : nullptr;
         found != nullptr; found = std::wcsstr(found + 1, wide.c_str())) {
        const wchar_t after = found[wide.size()];
        if (after == L'\0' || after == L' ' || after == L'\t' || after == L'"') {
            std::wmemset(found, L' ', wide.size());
            break;
        }
    }
    std::memset(text, 0, std::strlen(text));
}

}  // namespace qmv::platform
