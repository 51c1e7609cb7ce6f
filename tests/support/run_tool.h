// Runs a program of the project as a user would, in a given directory, and gives back its exit
// status and everything it wrote to standard output and standard error (RunTool, from
// tool_process.h); and what a run's files and console lines look like while and after it runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>

#include "tests/support/tool_process.h"

namespace qmv::testing {

// Waits until a run's unfinished output file for the output name (relative to folder) has
// appeared and stopped growing: the run is waiting between two chunks. Gives the unfinished file's
// path, or the empty text when none appeared within ten seconds.
inline std::string WaitUntilOutputStalls(const std::filesystem::path& folder,
                                         const std::string& name) {
    std::string path;
    std::uintmax_t last = 0;
    for (int unchanged = 0, i = 0; unchanged < 5 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        path.clear();
        const std::filesystem::path wanted = folder / name;
        for (const auto& entry : std::filesystem::directory_iterator(wanted.parent_path())) {
            if (entry.path().filename().string().rfind(wanted.filename().string() + ".unfinished-",
                                                       0) == 0) {
                path = entry.path().string();
            }
        }
        std::error_code error;
        const std::uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(path, error);
        unchanged = !error && size > 0 && size == last ? unchanged + 1 : 0;
        last = size;
    }
    return path;
}

// The console lines a run prints, each ending in a carriage return and a line feed.
inline std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// The progress line as a redirected run writes it, once per chunk: each amount shown followed by
// unit ("%", or " MiB" when the total is not known).
inline std::string Progress(std::initializer_list<const char*> shown, const char* unit = "%") {
    std::string text;
    for (const char* amount : shown) {
        text += std::string("\rProgress: ") + amount + unit + "          ";
    }
    return text;
}

}  // namespace qmv::testing
