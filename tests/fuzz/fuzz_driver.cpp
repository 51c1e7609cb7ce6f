// Runs a fuzz target over files and folders of inputs, for builds without libFuzzer: each
// target's committed corpus runs this way as an ordinary regression test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each argument becomes a sorted list of paths, and RunOne loads each file whole and passes it to
// the linked target. The target's return value is ignored, so a failed check shows only by ending
// the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int RunOne(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets failbit. An empty file does not, so it still runs, with size 0.
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                paths.push_back(entry.path());
            }
        } else {
            paths.emplace_back(argv[i]);
        }
        // Directory iteration order is unspecified; sorting makes runs repeatable.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            if (RunOne(path) != 0) {
                return 1;
            }
            ++inputs;
        }
    }
    std::printf("ran %d inputs\n", inputs);
    // Running nothing counts as failure, so an empty corpus folder cannot pass.
    return inputs > 0 ? 0 : 1;
}
