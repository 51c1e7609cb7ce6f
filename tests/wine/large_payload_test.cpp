// A payload past 4 GiB through qmvcrypt.exe, encrypted and decrypted: positions and sizes past
// 2^32 only occur in a file that large. The source is sparse (zeros that take no room), so the
// container's payload is the keystream itself, checked at its start, around 2^32 and at its
// end; the decrypted file must be the source's size and zero there again. The two runs write
// 4 GiB each; CTest runs this test alone.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "container/keystream.h"
#include "container/rotation_random.h"
#include "tests/wine/windows_run.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;
using testing::Handle;
using testing::RunQmvCrypt;

constexpr std::int64_t kHeaderBytes = 282976;

// 16 bytes of path at offset, through a 64-bit position.
std::vector<std::uint8_t> BytesAt(const fs::path& path, std::int64_t offset) {
    Handle file(CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr));
    std::vector<std::uint8_t> bytes(16);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), 16, &read, &at) || read != 16) {
        ADD_FAILURE() << "cannot read 16 bytes at " << offset << ": error " << GetLastError();
    }
    return bytes;
}

TEST(LargePayloadTest, APayloadPast4GiBEncryptsAndDecryptsAtTheRightPositions) {
    testing::WindowsScratch scratch("large");
    const fs::path folder = scratch.path();
    const std::int64_t payload = (std::int64_t{1} << 32) + 3000;
    {
        Handle source(CreateFileW((folder / "huge.avi").wstring().c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(source.get(), INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        DeviceIoControl(source.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = payload;
        ASSERT_TRUE(SetFilePointerEx(source.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(source.get()));
    }

    testing::ExeRun run = RunQmvCrypt(folder, L"huge.avi /PASSWORD pw /LENGTH 1");
    ASSERT_EQ(run.exit_code, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find("\"huge.qmv\" sucessfully created."), std::string::npos);
    ASSERT_EQ(fs::file_size(folder / "huge.qmv"),
              static_cast<std::uintmax_t>(kHeaderBytes + payload));
    RotationRandom random;
    const auto keys = BuildCryptionBuffer("pw", random);
    ASSERT_TRUE(keys);
    const std::vector<std::int64_t> positions = {0, (std::int64_t{1} << 32) - 10, payload - 16};
    for (std::int64_t start : positions) {
        std::vector<std::uint8_t> keystream(16);
        ApplyKeystream(keystream.data(), start, *keys, keystream.size());
        EXPECT_EQ(BytesAt(folder / "huge.qmv", kHeaderBytes + start), keystream) << start;
    }

    fs::remove(folder / "huge.avi");
    run = RunQmvCrypt(folder, L"huge.qmv /DECRYPT /PASSWORD pw");
    ASSERT_EQ(run.exit_code, 0u) << run.out << run.err;
    ASSERT_EQ(fs::file_size(folder / "huge.avi"), static_cast<std::uintmax_t>(payload));
    for (std::int64_t start : positions) {
        EXPECT_EQ(BytesAt(folder / "huge.avi", start), std::vector<std::uint8_t>(16)) << start;
    }
}

}  // namespace
}  // namespace qmv
