// qmvcrypt: protects a media file as a password-protected container for the companion player,
// and turns such a container back into the media file.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console.h"
#include "app/run_driver.h"
#include "common/zeroed_memory.h"
#include "platform/files.h"
#include "platform/process_arguments.h"

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard descriptor would be taken by the first file
    // opened (the source, the output), and the console lines would be written into it.
    qmv::platform::OpenClosedStandardDescriptors();
    qmv::InitConsole();
    qmv::platform::ReadProcessArguments(argc, argv);
    std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
    qmv::CommandOptions options;
    std::vector<std::size_t> password_parameters;
    qmv::ParseCommandLine(options, parameters, &password_parameters);
    // The process list shows argv to every local user: wipe the password there once it is parsed,
    // and in the parsed copy of the parameters, so that the options hold its only copy.
    for (std::size_t index : password_parameters) {
        qmv::platform::WipeArgument(argv[index + 1]);
        qmv::WipeString(parameters[index]);
    }
    const int exit_code = qmv::RunQmvCrypt(options);
    qmv::WipeString(options.Password);
    return exit_code;
}
