#include "app/console.h"

#include <cmath>
#include <memory>

#include "platform/terminal.h"

namespace qmv {
namespace {

// The key input of the pipeline that is running, if any.
std::unique_ptr<platform::KeyInput> key_input;

}  // namespace

void InitConsole() {
    platform::PrepareConsole();
}

void PrintLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    platform::WriteToConsole(line);
}

void PrintText(std::string_view text) {
    platform::WriteToConsole(text);
}

int ConsoleWriteError() {
    return platform::ConsoleWriteError();
}

void MoveConsoleToStandardError() {
    platform::MoveConsoleToStandardError();
}

void PrintDiagnostic(std::string_view line) {
    std::string text(line);
    text += '\n';
    platform::WriteToStandardError(text);
}

std::string PollKey() {
    return key_input ? key_input->PollKey() : std::string();
}

KeyboardSession::KeyboardSession() {
    key_input = std::make_unique<platform::KeyInput>();
}

KeyboardSession::~KeyboardSession() {
    key_input.reset();
}

std::string ProgressText(std::int64_t done, std::int64_t total) {
    std::string text = "\rProgress: ";
    if (total < 0) {
        constexpr std::int64_t kMiB = 1024 * 1024;
        const std::int64_t tenths = done / kMiB * 10 + done % kMiB * 10 / kMiB;
        return text + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
               " MiB          ";
    }
    const auto percent =
        static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    if (std::isnan(percent)) {
        text += "NaN";
    } else {
        // Ten times a single-precision value is exact in double precision, so adding a half and
        // rounding down rounds an exact half up, whatever printf would do with it.
        const auto tenths = static_cast<std::int64_t>(std::floor(double{percent} * 10.0 + 0.5));
        text += std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    }
    return text + "%          ";
}

std::int32_t ConsoleProgress(std::int64_t done, std::int64_t total) {
    PrintText(ProgressText(done, total));
    if (PollKey() == "\x1B") {
        PrintLine("");
        PrintLine("Aborted...");
        return 1;
    }
    return 0;
}

}  // namespace qmv
