// A scratch directory for tests that work with real files, removed with everything in it when
// the test ends, and small helpers to read and write whole files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/system_calls.h"

namespace qmv::testing {

class ScratchDir {
public:
    ScratchDir() {
        path_ = MakeScratchFolder(std::filesystem::temp_directory_path().string(), "qmv-test-");
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The path of name inside the directory.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    // Read in blocks to the end: files of /proc report no size.
    for (std::size_t done = 0; in; done = bytes.size()) {
        bytes.resize(done + (1 << 20));
        in.read(reinterpret_cast<char*>(bytes.data() + done), 1 << 20);
        bytes.resize(done + static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

inline void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed = 1) {
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(engine());
    }
    return bytes;
}

}  // namespace qmv::testing
