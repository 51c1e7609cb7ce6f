// A scratch directory for tests that work with real files, removed with everything in it when
// the test ends, and small helpers to read and write whole files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/utf8_path.h"

namespace qmv::testing {

// Makes a new folder of its own under parent, named prefix followed by six random characters:
// its path, or the empty text when it cannot be made.
inline std::filesystem::path MakeScratchFolder(const std::filesystem::path& parent,
                                               const std::string& prefix) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            name += kAlphabet[random() % (sizeof kAlphabet - 1)];
        }
        std::error_code error;
        // create_directory is false, without an error, when the name is taken.
        if (std::filesystem::create_directory(parent / name, error)) {
            return parent / name;
        }
        if (error) {
            break;
        }
    }
    return {};
}

class ScratchDir {
public:
    ScratchDir() { path_ = MakeScratchFolder(std::filesystem::temp_directory_path(), "qmv-test-"); }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The path of name inside the directory.
    std::string operator/(const std::string& name) const {
        return Utf8Text(path_ / Utf8Path(name));
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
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
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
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
