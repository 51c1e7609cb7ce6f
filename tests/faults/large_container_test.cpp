// A container past 4 GiB, decrypted end to end through the real qmvcrypt.
//
// This test takes its time on purpose: payload positions past 2^32 only occur in a payload that
// large, so the run reads a 4 GiB container, XORs every byte with the keystream and writes a
// 4 GiB output (about two minutes in the sanitized Debug tree). The container is sparse, so making
// it costs nothing; the output cannot be. CTest runs it alone (RUN_SERIAL), so that its load on
// the disk and the processors does not upset the timing-sensitive tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/drm_header.h"
#include "container/header_seal.h"
#include "container/keystream.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;

TEST(LargeContainerTest, ContainersPast4GiBDecryptWithTheRightPositions) {
    testing::ScratchDir dir;
    // A sparse container in the test's own scratch folder: a sealed header and a payload of
    // zeros that takes no room on the disk, so that the output is the keystream itself.
    const std::int64_t payload = (std::int64_t{1} << 32) + 3000;
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    RotationRandom random;
    InitDRMHeader(header.get(), "huge.avi", platform::SystemClock(), random);
    SetHeaderReservedWords(header.get());
    HeaderSeal(header.get(), "pw");
    testing::WriteWholeFile(dir / "huge.qmv",
                            std::vector<std::uint8_t>(header->bytes.begin(), header->bytes.end()));
    fs::resize_file(dir / "huge.qmv", kHeaderSize + static_cast<std::uintmax_t>(payload));

    const testing::ToolResult result = testing::RunTool(
        QMVCRYPT_PATH, {"huge.qmv", "/DECRYPT", "/PASSWORD", "pw"}, dir.path().string());
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\"huge.avi\" sucessfully created."), std::string::npos);
    ASSERT_EQ(fs::file_size(dir / "huge.avi"), static_cast<std::uintmax_t>(payload));

    auto keys = BuildCryptionBuffer("pw", random);
    ASSERT_TRUE(keys);
    const int fd = ::open((dir / "huge.avi").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (std::int64_t start : {std::int64_t{0}, (std::int64_t{1} << 32) - 10, payload - 16}) {
        std::vector<std::uint8_t> expected(16);
        ApplyKeystream(expected.data(), start, *keys, expected.size());
        std::vector<std::uint8_t> actual(16);
        ASSERT_EQ(::pread(fd, actual.data(), actual.size(), start), 16);
        EXPECT_EQ(actual, expected) << start;
    }
    ::close(fd);
}

}  // namespace
}  // namespace qmv
