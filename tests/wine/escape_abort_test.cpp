// The Escape key stops a run of qmvcrypt.exe as it stops one on Linux. The key press is put into
// the console's input before the run starts, so the run finds it at its first look after the
// first chunk: it ends the progress line, prints "Aborted...", exits with 173 and leaves no
// output behind. The test needs a console: under wine it runs inside a pseudo-terminal.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/wine/windows_run.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;
using testing::Files;
using testing::Handle;
using testing::RunQmvCrypt;

constexpr std::size_t kChunkSize = 262140;

// The console's input, which the runs inherit as their standard input.
HANDLE OpenConsoleInput() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

// Escape pressed and released, as the console reports the key, in an input left empty before.
bool TypeEscape(HANDLE console_input) {
    INPUT_RECORD events[2] = {};
    for (int i = 0; i < 2; ++i) {
        KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
        events[i].EventType = KEY_EVENT;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = VK_ESCAPE;
        key.uChar.UnicodeChar = 27;
    }
    DWORD written = 0;
    return FlushConsoleInputBuffer(console_input) &&
           WriteConsoleInputW(console_input, events, 2, &written) && written == 2;
}

TEST(EscapeAbortTest, EscapeStopsEncryptAndDecryptRunsAndLeavesNoOutput) {
    Handle console_input(OpenConsoleInput());
    ASSERT_NE(console_input.get(), INVALID_HANDLE_VALUE) << "no console: run this in a terminal";
    testing::WindowsScratch scratch("escape");
    const fs::path folder = scratch.path() / "run";
    fs::create_directories(folder);
    // 40 chunks: the first progress text shows 2.5.
    {
        std::ofstream source(folder / "long.avi", std::ios::binary);
        const std::string chunk(kChunkSize, 'x');
        for (int i = 0; i < 40; ++i) {
            source << chunk;
        }
    }
    const std::string aborted = "\r\n\rProgress: 2.5%          \r\nAborted...\r\n";

    ASSERT_TRUE(TypeEscape(console_input.get()));
    testing::ExeRun run =
        RunQmvCrypt(folder, L"long.avi /PASSWORD pw /LENGTH 1", console_input.get());
    EXPECT_EQ(run.exit_code, 173u);
    EXPECT_EQ(run.out, aborted);
    EXPECT_EQ(Files(folder), std::vector<std::string>{"long.avi"});

    // A container of the same source, made without the console, then opened with Escape.
    ASSERT_EQ(RunQmvCrypt(folder, L"long.avi /PASSWORD pw /LENGTH 1").exit_code, 0u);
    fs::rename(folder / "long.avi", scratch.path() / "long.avi");
    ASSERT_TRUE(TypeEscape(console_input.get()));
    run = RunQmvCrypt(folder, L"long.qmv /DECRYPT /PASSWORD pw", console_input.get());
    EXPECT_EQ(run.exit_code, 173u);
    EXPECT_EQ(run.out, aborted);
    EXPECT_EQ(Files(folder), std::vector<std::string>{"long.qmv"});
}

}  // namespace
}  // namespace qmv
